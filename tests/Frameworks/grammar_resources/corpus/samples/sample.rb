# frozen_string_literal: true
require 'json'

module Shapes
  # A documented class
  class Circle < Shape
    include Comparable
    attr_reader :radius
    PI_ISH = 3.14159

    def initialize(radius = 1.0, **opts, &block)
      @radius = radius
      @@count ||= 0
      $global = opts.fetch(:g, nil)
      super()
    end

    def area = PI_ISH * @radius**2

    def to_s
      "Circle(#{@radius}) #{'%.2f' % area}"
    end

    def each_point
      return enum_for(:each_point) unless block_given?
      [1, 2, 3].each { |x| yield x * 2 }
      %w[a b c].map do |s|
        s.upcase if s =~ /\A[a-z]+\z/i
      end
    end
  end
end

text = <<~HEREDOC
  Indented #{1 + 2} heredoc
HEREDOC
puts text, :symbol, 0x1F, 1_000
=begin
block comment
=end
__END__
data section

// A compact text of a format-string syntax tree, so tests can state the tree
// they expect in one line:
//   "text"  var(name)  transform(name, [pattern], [format], flags)
//   fallback(name, [nodes])  cond(name, [if set], [if not set])
//   change(name, changes)  case(type)
#pragma once

#include <format_string/parser.h>
#include <string>

inline std::string node_text (parser::nodes_t const& nodes);

struct node_text_visitor : boost::static_visitor<std::string>
{
	std::string operator() (parser::text_t const& node) const               { return "\"" + node.text + "\""; }
	std::string operator() (parser::variable_t const& node) const           { return "var(" + node.name + ")"; }
	std::string operator() (parser::variable_transform_t const& node) const { return "transform(" + node.name + ", " + node_text(node.pattern) + ", " + node_text(node.format) + ", " + std::to_string(node.flags) + ")"; }
	std::string operator() (parser::variable_fallback_t const& node) const  { return "fallback(" + node.name + ", " + node_text(node.fallback) + ")"; }
	std::string operator() (parser::variable_condition_t const& node) const { return "cond(" + node.name + ", " + node_text(node.if_set) + ", " + node_text(node.if_not_set) + ")"; }
	std::string operator() (parser::variable_change_t const& node) const    { return "change(" + node.name + ", " + std::to_string(node.changes) + ")"; }
	std::string operator() (parser::case_change_t const& node) const        { return "case(" + std::to_string(int(node.type)) + ")"; }
};

inline std::string node_text (parser::nodes_t const& nodes)
{
	std::string res = "[";
	for(size_t i = 0; i < nodes.size(); ++i)
		res += (i ? ", " : "") + boost::apply_visitor(node_text_visitor(), nodes[i]);
	return res + "]";
}

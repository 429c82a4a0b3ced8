package org.example.sample;

import java.util.*;
import java.util.function.Function;

/**
 * Javadoc with {@link List} and @param tags.
 */
@FunctionalInterface
interface Mapper<T, R> extends Function<T, R> { }

public final class Sample<T extends Comparable<T>> implements Iterable<T> {
    private static final long SERIAL = 0xCAFEL;
    private final List<T> items = new ArrayList<>();

    @Override
    public Iterator<T> iterator() { return items.iterator(); }

    public static void main(String... args) throws Exception {
        var s = new Sample<String>();
        String text = """
            A text block with "quotes"
            """;
        char c = '\u0041';
        int[] numbers = {1, 2, 3};
        for (int n : numbers) { System.out.printf("%d%n", n); }
        Object o = s;
        if (o instanceof Sample<?> other && !other.items.isEmpty()) {
            throw new IllegalStateException("x" + c);
        }
        switch (args.length) {
            case 0 -> System.out.println(text);
            default -> { }
        }
        // line comment
        /* block */ synchronized (s) { s.items.clear(); }
    }
}

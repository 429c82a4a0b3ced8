#ifndef OAK_DEBUG_H
#define OAK_DEBUG_H

// Diagnostics of the editor engine: fatal checks of broken invariants,
// optional debug channels and the source paths they print.
//
// Fatal checks are for broken invariants of the engine itself, never for bad
// input. A failed check writes its report to the standard error stream (a
// capped message and a backtrace) and ends the process with _exit(-1): no
// destructor runs and nothing is unwound. All functions here may be called
// from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <type_traits>
#include <utility>

// The annotation of the operation under way, or null: printed with every
// fatal report, so a failed check names the operation that broke. One per
// thread: buffers used on several threads at once (the editor parses on
// background queues) each annotate their own thread, and a report prints
// the annotation of the thread that failed.
extern "C" thread_local char const* __crashreporter_info__;

namespace oak
{
	// Reports "ASSERTION FAILURE" with the expression, the optional
	// printf-style message and a backtrace, then ends the process.
	[[noreturn]] void assertion_failed (char const* expression, char const* format = nullptr, ...) __attribute__ ((format (printf, 2, 3)));

	// Reports "path:line: Expected (lhs op rhs), found (lv nop rv)" with a
	// backtrace, then ends the process.
	[[noreturn]] void relation_check_failed (char const* lhs, char const* op, char const* rhs, char const* foundOp, std::string const& lhsValue, std::string const& rhsValue, char const* path, int line);

	// The calling thread's backtrace, demangled, one frame a line, leaving
	// out the innermost `skip` frames; "error" when none can be taken.
	std::string backtrace_text (size_t skip = 0);

	// Whether the debug channel is on: the environment variable "DebugFlags"
	// (read once per process) names it or holds "All".
	bool debug_enabled (char const* channel);

	// The channel names in a "DebugFlags" value: split at commas, spaces and
	// semicolons, empty names dropped. debug_enabled uses this on the value
	// it reads at first use.
	bool debug_flags_contain (std::string_view flags, std::string_view channel);

	// Writes "path\tfunction\tline\t" and the formatted message to the
	// standard error stream. Callers test their channel first.
	void debug_log (char const* path, char const* function, int line, char const* format, ...) __attribute__ ((format (printf, 4, 5)));

	// Diagnostics never dump a whole document: texts longer than this are cut
	// and the number of bytes left out is said.
	constexpr size_t kMaxDiagnosticText = 4096;
	std::string capped_text (std::string const& text, size_t limit = kMaxDiagnosticText);

	// The path of a source file from its "Frameworks/" or "Shared/" folder on,
	// without the file name: ".../Frameworks/buffer/src/buffer/buffer.cpp"
	// gives "Frameworks/buffer/src/buffer".
	std::string source_folder (char const* file);

	// Texts of values for relation checks.
	inline std::string debug_text (int value)                { return std::to_string(value); }
	inline std::string debug_text (unsigned value)           { return std::to_string(value); }
	inline std::string debug_text (long value)               { return std::to_string(value); }
	inline std::string debug_text (unsigned long value)      { return std::to_string(value); }
	inline std::string debug_text (long long value)          { return std::to_string(value); }
	inline std::string debug_text (unsigned long long value) { return std::to_string(value); }
	inline std::string debug_text (bool value)               { return value ? "true" : "false"; }
	std::string debug_text (void const* value);
	std::string debug_text (std::string const& value);
	std::string debug_text (char const* value);

	namespace detail
	{
		// Integers of mixed signedness compare by value (0 < sep.size()).
		template <typename L, typename R> constexpr bool both_integers = std::is_integral_v<L> && std::is_integral_v<R> && !std::is_same_v<L, bool> && !std::is_same_v<R, bool>;

		template <typename L, typename R> constexpr bool lt (L const& l, R const& r) { if constexpr(both_integers<L, R>) return std::cmp_less(l, r);          else return l < r; }
		template <typename L, typename R> constexpr bool le (L const& l, R const& r) { if constexpr(both_integers<L, R>) return std::cmp_less_equal(l, r);    else return l <= r; }
		template <typename L, typename R> constexpr bool gt (L const& l, R const& r) { if constexpr(both_integers<L, R>) return std::cmp_greater(l, r);       else return l > r; }
		template <typename L, typename R> constexpr bool ge (L const& l, R const& r) { if constexpr(both_integers<L, R>) return std::cmp_greater_equal(l, r); else return l >= r; }
		template <typename L, typename R> constexpr bool eq (L const& l, R const& r) { if constexpr(both_integers<L, R>) return std::cmp_equal(l, r);         else return l == r; }
		template <typename L, typename R> constexpr bool ne (L const& l, R const& r) { if constexpr(both_integers<L, R>) return std::cmp_not_equal(l, r);     else return l != r; }
	}

} /* oak */

// Fatal check of an invariant: OAK_ASSERT(node).
#define OAK_ASSERT(expr) ((expr) ? (void)0 : oak::assertion_failed(#expr))
// Fatal check with a printf-style detail: OAK_ASSERTF(expr, "%p", ptr).
#define OAK_ASSERTF(expr, ...) ((expr) ? (void)0 : oak::assertion_failed(#expr, __VA_ARGS__))

// Relation checks: print both operand texts and values with the location.
#define OAK_CHECK_RELATION_(lhs, op, test, nop, rhs) do { \
		auto const& oak_l_ = (lhs); auto const& oak_r_ = (rhs); \
		if(!oak::detail::test(oak_l_, oak_r_)) \
			oak::relation_check_failed(#lhs, #op, #rhs, #nop, oak::debug_text(oak_l_), oak::debug_text(oak_r_), oak::source_folder(__FILE__).c_str(), __LINE__); \
	} while(false)

#define OAK_CHECK_LT(lhs, rhs) OAK_CHECK_RELATION_(lhs, <, lt, >=, rhs)
#define OAK_CHECK_LE(lhs, rhs) OAK_CHECK_RELATION_(lhs, <=, le, >, rhs)
#define OAK_CHECK_GT(lhs, rhs) OAK_CHECK_RELATION_(lhs, >, gt, <=, rhs)
#define OAK_CHECK_GE(lhs, rhs) OAK_CHECK_RELATION_(lhs, >=, ge, <, rhs)
#define OAK_CHECK_EQ(lhs, rhs) OAK_CHECK_RELATION_(lhs, ==, eq, !=, rhs)
#define OAK_CHECK_NE(lhs, rhs) OAK_CHECK_RELATION_(lhs, !=, ne, ==, rhs)

// Debug output on a channel: OAK_DEBUG_LOG("Parser", "rule %s\n", name).
#define OAK_DEBUG_LOG(channel, ...) do { \
		if(oak::debug_enabled(channel)) \
			oak::debug_log(oak::source_folder(__FILE__).c_str(), __FUNCTION__, __LINE__, __VA_ARGS__); \
	} while(false)

#endif /* end of include guard: OAK_DEBUG_H */

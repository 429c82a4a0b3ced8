/*
 * Ends the process with a report on stderr when a check fails, and supplies the text helpers those
 * reports are built from. Both failure functions put the thread's crash annotation in front of a
 * backtrace, print that with the failed expression, and leave through _exit, so neither returns
 * and no atexit handler or static destructor runs.
 */
#include <oak/debug.h>
#include <cxxabi.h>
#include <execinfo.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace
{
	std::string vformat (char const* format, va_list ap)
	{
		char* buf = nullptr;
		int len = vasprintf(&buf, format, ap);
		// On failure vasprintf leaves buf undefined, so it must be neither read nor freed.
		if(len < 0)
			return std::string();
		std::string res(buf, len);
		free(buf);
		return res;
	}

	// A frame of backtrace_symbols looks like "binary(mangled+0x1c) [0x...]":
	// the mangled name is demangled when it can be.
	std::string demangle_frame (char const* frame)
	{
		std::string text(frame);
		// The search for the plus starts at the parenthesis, so one in the binary's path is not
		// taken. In "lib(_Z3foov+0x1c)" open is 3 and plus is 11, which makes the name the 7 bytes
		// from index 4.
		auto open = text.find('('), plus = text.find('+', open == std::string::npos ? 0 : open);
		if(open == std::string::npos || plus == std::string::npos || plus == open + 1)
			return text;

		std::string mangled = text.substr(open + 1, plus - open - 1);
		int status = 0;
		// The demangler returns malloc'd memory, hence free as the deleter.
		std::unique_ptr<char, decltype(&free)> demangled(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &free);
		if(status != 0 || !demangled)
			return text;
		return text.substr(0, open + 1) + demangled.get() + text.substr(plus);
	}
}

extern "C" { thread_local char const* __crashreporter_info__ = nullptr; }

namespace
{
	// The annotation is thread-local, so a report carries just what the failing thread itself set.
	std::string crash_annotation ()
	{
		char const* annotation = __crashreporter_info__;
		return annotation ? std::string("Crash annotation: ") + annotation + "\n" : std::string();
	}
}

namespace oak
{
	// The limit covers the kept text, not the tail added after it. With limit 4, "abc€def" (9
	// bytes) has the middle of the euro sign at index 4, so cut moves back to 3 and the result is
	// "abc" plus a note of 6 more bytes.
	std::string capped_text (std::string const& text, size_t limit)
	{
		if(text.size() <= limit)
			return text;
		size_t cut = limit;
		while(cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
			--cut; // never split a UTF-8 sequence
		char tail[64];
		snprintf(tail, sizeof(tail), "… (%zu more bytes)\n", text.size() - cut);
		return text.substr(0, cut) + tail;
	}

	// Shortens a path to its folder from the last root on: "/x/Frameworks/buffer/src/a.cpp" gives
	// "Frameworks/buffer/src". A path under neither root gives its bare file name, and null gives
	// an empty string.
	std::string source_folder (char const* file)
	{
		std::string path(file ? file : "");
		for(char const* root : { "/Frameworks/", "/Shared/" })
		{
			auto pos = path.rfind(root);
			if(pos != std::string::npos)
			{
				path.erase(0, pos + 1);
				break;
			}
		}
		if(path.compare(0, 11, "Frameworks/") != 0 && path.compare(0, 7, "Shared/") != 0)
		{
			auto pos = path.rfind('/');
			return pos == std::string::npos ? path : path.substr(pos + 1);
		}
		auto slash = path.rfind('/');
		return slash == std::string::npos ? path : path.substr(0, slash);
	}

	std::string debug_text (void const* value)
	{
		char buf[32];
		snprintf(buf, sizeof(buf), "%p", value);
		return buf;
	}

	std::string debug_text (std::string const& value) { return capped_text(value, 256); }
	std::string debug_text (char const* value)        { return value ? capped_text(value, 256) : "(null)"; }

	std::string backtrace_text (size_t skip)
	{
		void* frames[256];
		int count = ::backtrace(frames, sizeof(frames) / sizeof(frames[0]));
		if(count <= 0)
			return "error";

		// The strings live in the same malloc'd block as the array, so the single free below
		// releases them all.
		char** symbols = backtrace_symbols(frames, count);
		if(!symbols)
			return "error";

		// Leave out this function itself, and any frame a sanitizer's
		// interceptor of backtrace() put before it.
		int first = 1;
		for(int i = 0; i < count && i < 4; ++i)
		{
			if(strstr(symbols[i], "backtrace_text"))
				first = i + 1;
		}

		std::string res;
		// With first 1 and skip 2 the listing starts at frames[3], numbered 0. A skip past the
		// last frame gives an empty text.
		for(int i = first + skip; i < count; ++i)
		{
			char line[16];
			snprintf(line, sizeof(line), "%-4d", i - first - static_cast<int>(skip));
			res += line;
			res += demangle_frame(symbols[i]);
			res += '\n';
		}
		free(symbols);
		return res;
	}

	void assertion_failed (char const* expression, char const* format, ...)
	{
		std::string message;
		if(format)
		{
			va_list ap;
			va_start(ap, format);
			message = capped_text(vformat(format, ap));
			va_end(ap);
			// The newline keeps the closing rule of dashes on its own line.
			if(!message.empty() && message.back() != '\n')
				message += '\n';
		}

		std::string trace = crash_annotation() + backtrace_text(2);
		debug_log("Frameworks/OakDebug/src/OakAssert", "OakBadAssertion", 150, "------------------------------------------------------------\nASSERTION FAILURE: %s\n%s------------------------------------------------------------\n%s", expression, message.c_str(), trace.c_str());
		_exit(-1);
	}

	// The operands arrive already rendered as text. For lhs "from", op "<=", rhs "to", foundOp ">"
	// and values 5 and 3 the line reads: Expected (from <= to), found (5 > 3).
	void relation_check_failed (char const* lhs, char const* op, char const* rhs, char const* foundOp, std::string const& lhsValue, std::string const& rhsValue, char const* path, int line)
	{
		std::string trace = crash_annotation() + backtrace_text(2);
		fprintf(stderr, "%s:%d: Expected (%s %s %s), found (%s %s %s)\n%s\n", path, line, lhs, op, rhs, lhsValue.c_str(), foundOp, rhsValue.c_str(), trace.c_str());
		_exit(-1);
	}

} /* oak */

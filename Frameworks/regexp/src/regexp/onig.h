#ifndef REGEXP_ONIG_H
#define REGEXP_ONIG_H

// The one place that reaches Oniguruma. The library is loaded privately
// (dlopen with RTLD_LOCAL) rather than linked, because it also exports the
// POSIX names regcomp, regexec and regfree: linked into a program they would
// replace the C library's regular expressions for every other user in the
// process (half of them, when a sanitizer picks the versioned regexec).
//
// Made on first use, thread-safely; never unloaded.

#include <oniguruma.h>

namespace regexp
{
	namespace onig
	{
		struct api_t
		{
			int (*initialize) (OnigEncoding encodings[], int n);
			int (*new_regex) (OnigRegex*, OnigUChar const* pattern, OnigUChar const* pattern_end, OnigOptionType option, OnigEncoding enc, OnigSyntaxType* syntax, OnigErrorInfo* einfo);
			void (*free) (OnigRegex);
			int (*search) (OnigRegex, OnigUChar const* str, OnigUChar const* end, OnigUChar const* start, OnigUChar const* range, OnigRegion* region, OnigOptionType option);
			int (*match) (OnigRegex, OnigUChar const* str, OnigUChar const* end, OnigUChar const* at, OnigRegion* region, OnigOptionType option);
			OnigRegion* (*region_new) ();
			void (*region_free) (OnigRegion* region, int free_self);
			int (*region_resize) (OnigRegion* region, int n);
			int (*foreach_name) (OnigRegex reg, int (*func)(OnigUChar const*, OnigUChar const*, int, int*, OnigRegex, void*), void* arg);
			int (*name_to_group_numbers) (OnigRegex reg, OnigUChar const* name, OnigUChar const* name_end, int** nums);
			int (*error_code_to_str) (OnigUChar* s, int err_code, ...);
			int (*number_of_captures) (OnigRegex reg);
			OnigEncoding utf8;     // &OnigEncodingUTF8
			OnigSyntaxType* syntax; // OnigDefaultSyntax
		};

		// The loaded library, initialised for UTF-8; null when it cannot be
		// loaded (reported once on the standard error stream).
		api_t const* api ();
	}

} /* regexp */

#endif /* end of include guard: REGEXP_ONIG_H */

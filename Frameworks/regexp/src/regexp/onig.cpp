/*
 * Fills a table of engine entry points at run time and hands the same table to every caller. The
 * first call of api() runs load(), which opens the library, resolves the symbols and initialises
 * the engine before the table's address goes out. A missing library or symbol gives null, and that
 * result is kept too, so loading is not tried again.
 */
#include "onig.h"
#include <cstdio>
#include <dlfcn.h>

namespace regexp
{
	namespace onig
	{
		namespace
		{
			template <typename T>
			bool resolve (void* handle, char const* name, T& dst)
			{
				dst = reinterpret_cast<T>(dlsym(handle, name));
				return dst != nullptr;
			}

			api_t const* load ()
			{
				void* handle = dlopen("libonig.so.5", RTLD_NOW | RTLD_LOCAL);
				if(!handle)
				{
					fprintf(stderr, "regexp: cannot load Oniguruma: %s\n", dlerror());
					return nullptr;
				}

				static api_t api;
				// The symbol is itself a pointer variable and dlsym gives its address, hence the
				// second level here and the dereference below.
				OnigSyntaxType** defaultSyntax = nullptr;
				bool ok = resolve(handle, "onig_initialize", api.initialize)
					&& resolve(handle, "onig_new", api.new_regex)
					&& resolve(handle, "onig_free", api.free)
					&& resolve(handle, "onig_search", api.search)
					&& resolve(handle, "onig_match", api.match)
					&& resolve(handle, "onig_region_new", api.region_new)
					&& resolve(handle, "onig_region_free", api.region_free)
					&& resolve(handle, "onig_region_resize", api.region_resize)
					&& resolve(handle, "onig_foreach_name", api.foreach_name)
					&& resolve(handle, "onig_name_to_group_numbers", api.name_to_group_numbers)
					&& resolve(handle, "onig_error_code_to_str", api.error_code_to_str)
					&& resolve(handle, "onig_number_of_captures", api.number_of_captures)
					&& resolve(handle, "OnigEncodingUTF8", api.utf8)
					&& resolve(handle, "OnigDefaultSyntax", defaultSyntax);
				if(!ok)
				{
					// The && chain stops at the first missing symbol, so dlerror() still describes
					// that one.
					fprintf(stderr, "regexp: Oniguruma lacks a function: %s\n", dlerror());
					return nullptr;
				}

				api.syntax = *defaultSyntax;
				OnigEncoding encodings[] = { api.utf8 };
				api.initialize(encodings, 1);
				return &api;
			}
		}

		api_t const* api ()
		{
			static api_t const* const res = load();
			return res;
		}
	}

} /* regexp */

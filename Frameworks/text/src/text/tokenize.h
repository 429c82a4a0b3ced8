#ifndef TEXT_TOKENIZE_H
#define TEXT_TOKENIZE_H

// Splitting a byte range at one separator character without copying: each
// token is the run of bytes up to the next separator or the end, so two
// separators in a row give an empty token, and an empty range gives one
// empty token. Pure, any thread; the range must outlive the helper.

#include <string>
#include <string_view>

namespace text
{
	struct tokenize_helper_t
	{
		struct iterator
		{
			iterator (char const* first, char const* last, char sep, bool atEnd) : _first(first), _last(last), _sep(sep), _atEnd(atEnd) { find_token_end(); }

			std::string_view operator* () const { return std::string_view(_first, _tokenEnd - _first); }

			iterator& operator++ ()
			{
				if(_tokenEnd == _last)
				{
					_atEnd = true;
					_first = _last;
				}
				else
				{
					_first = _tokenEnd + 1;
					find_token_end();
				}
				return *this;
			}

			bool operator== (iterator const& rhs) const { return _atEnd == rhs._atEnd && (_atEnd || _first == rhs._first); }
			bool operator!= (iterator const& rhs) const { return !(*this == rhs); }

		private:
			void find_token_end ()
			{
				_tokenEnd = _first;
				while(_tokenEnd != _last && *_tokenEnd != _sep)
					++_tokenEnd;
			}

			char const* _first;
			char const* _last;
			char const* _tokenEnd = nullptr;
			char _sep;
			bool _atEnd;
		};

		tokenize_helper_t (char const* first, char const* last, char sep) : _first(first), _last(last), _sep(sep) { }

		iterator begin () const { return iterator(_first, _last, _sep, false); }
		iterator end () const   { return iterator(_last, _last, _sep, true); }

	private:
		char const* _first;
		char const* _last;
		char _sep;
	};

	inline tokenize_helper_t tokenize (char const* first, char const* last, char sep) { return tokenize_helper_t(first, last, sep); }

} /* text */

#endif /* end of include guard: TEXT_TOKENIZE_H */

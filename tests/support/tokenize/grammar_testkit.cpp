/*
 * Makes bundle items from property-list texts or grammar files, installs them in the bundle index
 * and shows how a grammar scopes a text. Added items gather in one process-wide list, and each
 * addition installs the whole list again, until clear_grammars() empties it. load_grammar() also
 * follows the includes of the wanted grammar, so that those found in the folder are installed with
 * it. The tokenizing half parses line by line, handing the parser's stack from one line to the
 * next, and gives the result as tokens, as marked-up text or as a dump.
 */
#include "grammar_testkit.h"
#include <parse/parse.h>
#include <plist/ascii.h>
#include <plist/load.h>
#include <oak/uuid.h>
#include <dirent.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>

namespace grammar_testkit
{
	namespace
	{
		// The items added so far, the bundle item first.
		std::vector<bundles::item_ptr>& items ()
		{
			static std::vector<bundles::item_ptr> res;
			// Also true after clear_grammars(), so the next use makes a new bundle item.
			// make_item() relies on this when it takes the front item as parent.
			if(res.empty())
			{
				auto bundle = std::make_shared<bundles::item_t>(oak::uuid_t().generate(), bundles::item_ptr(), bundles::kItemTypeBundle);
				bundle->assign_plist({ { "name", std::string("Test Grammars") } });
				res.push_back(bundle);
			}
			return res;
		}

		bool has_suffix (std::string const& str, std::string const& suffix)
		{
			// The size must be greater, not equal: a file named just ".plist.syn" has no name
			// before the suffix and does not count.
			return str.size() > suffix.size() && str.compare(str.size() - suffix.size(), suffix.size(), suffix) == 0;
		}

		bundles::item_ptr make_item (plist::dict_t const& dict, bundles::kind_t kind = bundles::kItemTypeGrammar)
		{
			oak::uuid_t uuid;
			std::string text;
			// A valid "uuid" of the dictionary is kept, by the assignment inside the condition. A
			// missing, malformed or null one is replaced by a generated one, so that such items
			// stay distinct.
			if(!plist::get_key_path(dict, "uuid", text) || !oak::uuid_t::is_valid(text) || !(uuid = oak::uuid_t(text)))
				uuid.generate();
			auto item = std::make_shared<bundles::item_t>(uuid, items().front(), kind);
			item->assign_plist(dict, true);
			return item;
		}

		// Scope names that "include" texts of a rule tree name.
		void included_scopes (plist::value_t const& value, std::set<std::string>& res)
		{
			if(plist::dict_t const* dict = boost::get<plist::dict_t>(&value))
			{
				for(auto const& pair : *dict)
				{
					std::string const* text = boost::get<std::string>(&pair.second);
					// "#name" points to a rule of the same grammar and "$self" or "$base" to a
					// grammar already in use, so neither names a new scope. "source.c#comments"
					// gives "source.c"; without a "#" the whole text is taken.
					if(pair.first == "include" && text && !text->empty() && (*text)[0] != '#' && (*text)[0] != '$')
						res.insert(text->substr(0, text->find('#')));
					else
						included_scopes(pair.second, res);
				}
			}
			else if(plist::list_t const* list = boost::get<plist::list_t>(&value))
			{
				for(auto const& element : *list)
					included_scopes(element, res);
			}
		}
	}

	// The answer keeps the order of the input, which load_grammar() relies on to pick out its
	// grammar.
	std::vector<bundles::item_ptr> add_grammars (std::vector<plist::dict_t> const& grammars)
	{
		std::vector<bundles::item_ptr> res;
		for(auto const& dict : grammars)
			res.push_back(make_item(dict));
		items().insert(items().end(), res.begin(), res.end());
		// Installed once for the whole batch, so grammars that include each other appear in the
		// index together.
		bundles::install_index(items());
		return res;
	}

	namespace
	{
		// Every text is parsed before an item is made from any of them, so a bad one throws while
		// the list and the index are still unchanged.
		std::vector<plist::dict_t> dictionaries (std::vector<std::string> const& texts)
		{
			std::vector<plist::dict_t> dicts;
			for(auto const& text : texts)
			{
				bool success = false;
				plist::value_t value = plist::read_ascii(text, &success);
				plist::dict_t const* dict = boost::get<plist::dict_t>(&value);
				// Both checks are needed: a text may parse well and still be a string or an array.
				if(!success || !dict)
					throw std::invalid_argument("not a property-list dictionary: " + text);
				dicts.push_back(*dict);
			}
			return dicts;
		}
	}

	std::vector<bundles::item_ptr> add_items (bundles::kind_t kind, std::vector<std::string> const& texts)
	{
		std::vector<bundles::item_ptr> res;
		for(auto const& dict : dictionaries(texts))
			res.push_back(make_item(dict, kind));
		items().insert(items().end(), res.begin(), res.end());
		bundles::install_index(items());
		return res;
	}

	std::vector<bundles::item_ptr> add_grammar_texts (std::vector<std::string> const& texts)
	{
		return add_grammars(dictionaries(texts));
	}

	// Items that a caller still holds live on through their shared pointers; they are just no
	// longer in the index.
	void clear_grammars ()
	{
		items().clear();
		bundles::install_index({ });
	}

	namespace
	{
		// A file that cannot be opened gives an empty text, which peek_scope_name() answers with
		// "".
		std::string read_text (std::string const& path)
		{
			std::string res;
			if(FILE* file = fopen(path.c_str(), "rb"))
			{
				char buf[1 << 16];
				for(size_t n; (n = fread(buf, 1, sizeof(buf), file)) > 0; )
					res.append(buf, n);
				fclose(file);
			}
			return res;
		}
	}

	// Finds the scope name by plain text search, which spares a full parse. An empty answer means
	// that it cannot be told this way, not that there is none; load_grammar() then parses the
	// file.
	std::string peek_scope_name (std::string const& text)
	{
		static std::string const kKey = "<key>scopeName</key>";
		// Comments and CDATA sections could hold text that looks like tags and upset the depth
		// count, so files with them are left to the real parser.
		if(text.compare(0, 5, "<?xml") != 0 || text.find("<!--") != std::string::npos || text.find("<![CDATA[") != std::string::npos)
			return "";

		// The key at the top dictionary's depth, once.
		size_t at = std::string::npos;
		// Depth is 1 inside the outermost dictionary, so a scopeName key within a nested one, at
		// depth 2 or more, is passed over. An empty "<dict/>" matches neither test and leaves the
		// depth as it is.
		for(size_t from = 0, depth = 0, pos; (pos = text.find('<', from)) != std::string::npos; from = pos + 1)
		{
			if(text.compare(pos, 6, "<dict>") == 0)
				++depth;
			else if(text.compare(pos, 7, "</dict>") == 0)
				--depth;
			else if(text.compare(pos, kKey.size(), kKey) == 0 && depth == 1)
			{
				if(at != std::string::npos)
					return "";
				at = pos + kKey.size();
			}
		}
		if(at == std::string::npos)
			return "";

		// White space may stand between key and value; anything but a plain "<string>" after it
		// gives up.
		size_t const open = text.find_first_not_of(" \t\r\n", at);
		if(open == std::string::npos || text.compare(open, 8, "<string>") != 0)
			return "";
		size_t const close = text.find("</string>", open + 8);
		if(close == std::string::npos)
			return "";
		// 8 is the length of "<string>": with open at 100 and close at 116, the 8 characters from
		// 108 are taken, as in "source.c".
		std::string const res = text.substr(open + 8, close - open - 8);
		// An "&" starts an entity that would have to be decoded, so such a name is left to the
		// parser.
		return res.find_first_of("&<") == std::string::npos ? res : "";
	}

	// The name may be a file's name without its suffix or a scope name; a readable file of that
	// name comes first.
	bundles::item_ptr load_grammar (std::string const& dir, std::string const& name, std::string* error)
	{
		static std::string const kSuffix = ".plist.syn";

		std::map<std::string, plist::dict_t> byScope; // scope name to grammar
		// emplace keeps the grammar already stored for a scope, so the named file, read first,
		// wins over others with its scope. A file without a scope name is not stored and gives "".
		auto read = [&](std::string const& file){
			plist::dict_t dict = plist::load_file(dir + "/" + file);
			std::string scope;
			if(plist::get_key_path(dict, "scopeName", scope))
				byScope.emplace(scope, dict);
			return scope;
		};

		// The folder is listed only when the named file is not there or it
		// includes other grammars. Of its files only those whose scope name
		// cannot be told from their text without parsing them are read
		// then; the others when a grammar includes their scope. (Of files
		// with one scope name the first in name order counts, as when
		// every file is read in that order.)
		bool scanned = false;
		std::map<std::string, std::string> peeked; // scope name to file, read when needed
		auto scan = [&](){
			if(scanned)
				return true;
			// Set before the folder is opened, so it is tried only once, even when that fails.
			scanned = true;
			DIR* folder = opendir(dir.c_str());
			if(!folder)
				return false;
			std::vector<std::string> files;
			while(struct dirent* entry = readdir(folder))
			{
				if(has_suffix(entry->d_name, kSuffix))
					files.push_back(entry->d_name);
			}
			closedir(folder);
			// readdir gives no fixed order; sorting makes the choice between files of one scope
			// repeatable.
			std::sort(files.begin(), files.end());
			for(auto const& file : files)
			{
				std::string const scope = peek_scope_name(read_text(dir + "/" + file));
				if(scope.empty())
					read(file);
				else
					peeked.emplace(scope, file);
			}
			return true;
		};
		// A scope's grammar, reading its file when it was only peeked at.
		auto find = [&](std::string const& scope){
			if(byScope.find(scope) == byScope.end())
			{
				scan();
				auto it = peeked.find(scope);
				if(it != peeked.end())
				{
					// Copied out because erasing the entry ends the iterator's life. The erased
					// entry also keeps the file from being parsed a second time.
					std::string const file = it->second;
					peeked.erase(it);
					read(file);
				}
			}
			return byScope.find(scope) != byScope.end();
		};

		// Stands as the scope when no such file is readable: "Ruby" may lead to Ruby.plist.syn and
		// the scope inside it, while "source.ruby" is looked up as it is.
		std::string scope = name;
		if(access((dir + "/" + name + kSuffix).c_str(), R_OK) == 0)
			scope = read(name + kSuffix);
		else if(!scan())
		{
			if(error)
				*error = "cannot read the folder " + dir;
			return bundles::item_ptr();
		}

		if(!find(scope))
		{
			if(error)
				*error = "no grammar named " + name + " in " + dir;
			return bundles::item_ptr();
		}

		std::vector<std::string> order = { scope };
		std::set<std::string> seen = { scope };
		// The list grows while it is walked, hence the index: push_back may move the elements. If
		// A includes B and C, and B includes A, the order becomes A, B, C, as seen stops A from
		// coming back.
		for(size_t i = 0; i < order.size(); ++i)
		{
			std::set<std::string> includes;
			included_scopes(byScope[order[i]], includes);
			for(auto const& included : includes)
			{
				// An included scope that no file provides is skipped without an error.
				if(find(included) && seen.insert(included).second)
					order.push_back(included);
			}
		}

		std::vector<plist::dict_t> dicts;
		for(auto const& included : order)
			dicts.push_back(byScope[included]);
		// The wanted grammar was put first in the order, so its item is the front one.
		return add_grammars(dicts).front();
	}

	line_tokenizer_t::line_tokenizer_t (parse::grammar_t& grammar) : _lock(grammar.mutex()), _stack(grammar.initial_stack())
	{
	}

	// Lines must come in text order: _stack carries the rules still open from the line before, and
	// _line tells the parser which line is the first.
	void line_tokenizer_t::parse_next (char const* first, char const* last)
	{
		// Scopes made from captured text can be new on every line: the table
		// of their texts starts again rather than grow with the text (between
		// lines, while no row refers to its texts).
		if(_paths.size() >= 1 << 16)
			_paths.clear();
		_scopes.clear();
		_stack = parse::parse_line(_stack, first, last, _scopes, _line == 0);
		++_line;
	}

	// Builds the text of a scope on its first use and finds it in the table afterwards. The
	// reference points into _paths, so it must not be kept past the next parse_next(), which may
	// clear the table.
	std::string const& line_tokenizer_t::path_text (scope::scope_t const& scope)
	{
		auto it = _paths.find(scope.innermost());
		if(it == _paths.end())
			it = _paths.emplace(scope.innermost(), std::make_pair(scope, scope.to_string())).first;
		return it->second.second;
	}

	std::vector<token_t> tokenize (parse::grammar_t& grammar, std::string const& text)
	{
		std::vector<token_t> res;
		line_tokenizer_t tokenizer(grammar);
		for_each_line(text, [&](char const* first, char const* last){
			tokenizer.add_line(first, last, [&](size_t line, size_t begin, size_t end, std::string const& path){
				res.push_back({ line, begin, end, path });
			});
		});
		return res;
	}

	// Each entry sets the scope from its offset up to the next entry. With a text of 5 bytes and
	// entries at 0 and 3, the pieces are bytes 0 to 3 and 3 to 5.
	std::string markup (std::map<size_t, scope::scope_t> const& scopes, std::string const& text, scope::scope_t const& root)
	{
		std::string res;
		scope::scope_t current = root;
		for(auto it = scopes.begin(); it != scopes.end() && it->first < text.size(); ++it)
		{
			auto next = std::next(it);
			size_t const end = next == scopes.end() ? text.size() : std::min(next->first, text.size());
			res += scope::markup_transition(current, it->second, "<", ">");
			res += text.substr(it->first, end - it->first);
			current = it->second;
		}
		// Closes what is still open, back to the root scope; with no entries there is nothing to
		// close.
		return res + scope::markup_transition(current, root, "<", ">");
	}

	std::string markup (parse::grammar_t& grammar, std::string const& text)
	{
		std::map<size_t, scope::scope_t> all;
		scope::scope_t root;
		{
			// Held for the parsing alone; the markup is then built from the collected scopes
			// without it.
			std::lock_guard<std::mutex> lock(grammar.mutex());
			parse::stack_ptr stack = grammar.initial_stack();
			root = stack->entry_scope;
			for(size_t from = 0; from < text.size(); )
			{
				size_t const eol = text.find('\n', from);
				// A line includes its newline, and the last may lack one: "ab\ncd" is parsed as
				// bytes 0 to 3 and 3 to 5.
				size_t const to = eol == std::string::npos ? text.size() : eol + 1;
				std::map<size_t, scope::scope_t> scopes;
				stack = parse::parse_line(stack, text.data() + from, text.data() + to, scopes, from == 0);
				for(auto const& pair : scopes)
				{
					// Offsets count from the line's start, so they are shifted to the whole text.
					// One at the line's end is dropped, as that position belongs to the next line.
					if(from + pair.first < to)
						all[from + pair.first] = pair.second;
				}
				from = to;
			}
		}
		return markup(all, text, root);
	}

	// One line per token with its fields separated by tabs, a form that tests can compare as plain
	// text.
	std::string dump (std::vector<token_t> const& tokens)
	{
		std::string res;
		for(auto const& token : tokens)
			res += std::to_string(token.line) + "\t" + std::to_string(token.begin) + "\t" + std::to_string(token.end) + "\t" + token.scope + "\n";
		return res;
	}

} /* grammar_testkit */

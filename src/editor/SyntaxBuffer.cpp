#include "editor/SyntaxBuffer.h"

#include "platform/dispatch/Delay.h"

#include <bundles/index.h>
#include <parse/parse.h>

#include <algorithm>
#include <map>

#include <shared_mutex>
#include <unordered_map>

SyntaxBuffer::SyntaxBuffer(std::shared_ptr<bundles::item_t> grammarItem, std::weak_ptr<CodeEditorTheme> theme)
    : grammarItem_(std::move(grammarItem)), theme_(std::move(theme))
{
}

void SyntaxBuffer::commit()
{
    buf_.install_grammar(grammarItem_);
}

void SyntaxBuffer::setTheme(std::weak_ptr<CodeEditorTheme> theme)
{
    std::lock_guard<std::mutex> lock(themeMutex_);
    theme_ = std::move(theme);
}

std::shared_ptr<CodeEditorTheme> SyntaxBuffer::theme() const
{
    std::lock_guard<std::mutex> lock(themeMutex_);
    return theme_.lock();
}

class SyntaxBuffer::Turn {
public:
    explicit Turn(SyntaxBuffer &buffer) : buffer_(buffer) {}
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;
    ~Turn()
    {
        {
            std::lock_guard<std::mutex> lock(buffer_.turnMutex_);
            buffer_.inParsing_ = false;
        }
        buffer_.turnFree_.notify_all();
    }

private:
    SyntaxBuffer &buffer_;
};

SyntaxBuffer::Turn SyntaxBuffer::takeTurn()
{
    // One caller at a time; the others look again every 100 ms, or as soon
    // as the holder hands over.
    std::unique_lock<std::mutex> lock(turnMutex_);
    while (inParsing_) platform::Delay::waitFor(turnFree_, lock, 0.1, [this] { return !inParsing_; });
    inParsing_ = true;
    return Turn(*this);
}

bool SyntaxBuffer::appendEngineBytes(std::string &out, std::u16string_view units)
{
    std::size_t at = out.size();
    out.resize(at + units.size());
    char *to = out.data() + at;
    for (char16_t unit : units) {
        if (unit == 0) {
            out.resize(static_cast<std::size_t>(to - out.data()));
            return false;
        }
        *to++ = static_cast<char>(unit <= 127 ? unit : 127);
    }
    return true;
}

namespace {

// Builds colour runs from the scope changes of a text, met in order of
// position: each change starts a run that lasts to the next one.
class RunBuilder {
public:
    explicit RunBuilder(std::shared_ptr<CodeEditorTheme> theme) : theme_(std::move(theme)) {}

    void change(std::size_t position, const scope::scope_t &scope)
    {
        if (position > start_) close(position);
        start_ = position;
        colour_ = colourOf(scope);
        open_ = true;
    }

    ColourRuns finish(std::size_t end)
    {
        close(end);
        return std::move(out_);
    }

private:
    void close(std::size_t end)
    {
        if (!open_ || end <= start_) return;
        std::size_t length = end - start_;
        if (!out_.runs.empty() && out_.runs.back().colour == colour_) {
            // Runs longer than 32 bits (texts of over 4 GB) are split.
            uint32_t room = UINT32_MAX - out_.runs.back().length;
            uint32_t take = static_cast<uint32_t>(std::min<std::size_t>(room, length));
            out_.runs.back().length += take;
            length -= take;
        }
        while (length > 0) {
            uint32_t take = static_cast<uint32_t>(std::min<std::size_t>(UINT32_MAX, length));
            out_.runs.push_back({take, colour_});
            length -= take;
        }
    }

    uint32_t paletteIndex(const UIColor &colour)
    {
        auto it = std::find(out_.palette.begin(), out_.palette.end(), colour);
        if (it != out_.palette.end()) return static_cast<uint32_t>(it - out_.palette.begin());
        out_.palette.push_back(colour);
        return static_cast<uint32_t>(out_.palette.size() - 1);
    }

    // As parse() colours a block: the theme answers by the innermost atom;
    // without a theme every block is blue. Equal scope paths share their
    // nodes, so the answer is kept by node (the scope kept with it, so the
    // node outlives the lookup).
    uint32_t colourOf(const scope::scope_t &scope)
    {
        if (!theme_) return paletteIndex(UIColor::blueColor());
        const scope::scope_t::node_t *node = scope.innermost();
        auto it = known_.find(node);
        if (it == known_.end()) {
            uint32_t index = paletteIndex(theme_->foregroundColorForScope(node ? node->atom() : std::string()));
            it = known_.emplace(node, std::make_pair(scope, index)).first;
        }
        return it->second.second;
    }

    std::shared_ptr<CodeEditorTheme> theme_;
    std::unordered_map<const scope::scope_t::node_t *, std::pair<scope::scope_t, uint32_t>> known_;
    ColourRuns out_;
    std::size_t start_ = 0;
    uint32_t colour_ = 0;
    bool open_ = false;
};

} // namespace

std::optional<ColourRuns> SyntaxBuffer::parseWholeText(std::string_view bytes, const std::function<bool()> &superseded)
{
    Turn turn = takeTurn();
    std::shared_lock<std::shared_mutex> parsing(bundles::index_mutex());
    // The previous window's records go; what is left is the buffer's root.
    buf_.erase(0, buf_.size());
    const std::size_t m = bytes.size();
    RunBuilder runs(theme());
    if (m == 0) return runs.finish(0);

    parse::grammar_ptr grammar = buf_.grammar();
    if (!grammar || buf_.parser_states().empty()) {
        // Nothing to parse with: the buffer answers its root scope (or what
        // its records hold) over the whole text, as parse() would.
        buf_.replace(0, 0, std::string(bytes));
        for (auto &[position, scope] : buf_.scopes_in_range(0, m))
            if (position < m) runs.change(position, scope);
        buf_.erase(0, buf_.size());
        return runs.finish(m);
    }

    // Line by line from the state the buffer starts a text with, as its
    // driver parses a fresh text; a line's changes at or past its end give
    // way to the next line's first.
    runs.change(0, buf_.scopes().begin()->second);
    parse::stack_ptr state = buf_.parser_states().begin()->second;
    std::map<std::size_t, scope::scope_t> scopes;
    std::lock_guard<std::mutex> lock(grammar->mutex());
    for (std::size_t from = 0; from < m && state;) {
        if (superseded && superseded()) return std::nullopt;
        std::size_t newline = bytes.find('\n', from);
        std::size_t to = newline == std::string_view::npos ? m : newline + 1;
        scopes.clear();
        state = parse::parse_line(state, bytes.data() + from, bytes.data() + to, scopes, from == 0);
        for (auto &[offset, scope] : scopes) {
            if (from + offset >= to) break;
            runs.change(from + offset, scope);
        }
        from = to;
    }
    return runs.finish(m);
}

std::vector<SyntaxBlock> SyntaxBuffer::parse(std::u16string_view text, const std::function<bool()> &superseded)
{
    Turn turn = takeTurn();
    std::vector<SyntaxBlock> blocks;
    std::shared_lock<std::shared_mutex> parsing(bundles::index_mutex());
    buf_.erase(0, buf_.size());
    if (text.empty()) return blocks;

    std::string bytes;
    appendEngineBytes(bytes, text);
    std::size_t m = bytes.size();
    buf_.replace(0, 0, bytes);
    std::size_t revision = buf_.next_revision();
    buf_.set_next_revision(revision + 1);
    buf_.set_revision(revision);
    if (!superseded) buf_.parse_dirty_lines();
    else if (!buf_.parse_dirty_lines(SIZE_MAX, superseded)) return blocks;

    auto theme = this->theme();
    auto scopes = buf_.scopes_in_range(0, m);
    // The colour of each scope path met, by its innermost node (equal paths
    // share their nodes; `scopes` keeps them alive): the theme answers by
    // the innermost atom, whose last space-separated part it reads.
    std::unordered_map<const scope::scope_t::node_t *, UIColor> colours;
    for (auto it = scopes.begin(); it != scopes.end(); ++it) {
        std::size_t position = it->first;
        if (position >= m) break;
        auto next = std::next(it);
        std::size_t end = next == scopes.end() ? m : std::min(next->first, m);
        SyntaxBlock block;
        block.location = static_cast<int32_t>(position);
        block.length = static_cast<int32_t>(end - position);
        if (theme) {
            const scope::scope_t::node_t *node = it->second.innermost();
            auto colour = colours.find(node);
            if (colour == colours.end())
                colour = colours.emplace(node, theme->foregroundColorForScope(node ? node->atom() : std::string())).first;
            block.scope = it->second;
            block.fgcolor = colour->second;
        } else {
            block.fgcolor = UIColor::blueColor();
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

#include "editor/SyntaxBuffer.h"

#include "platform/dispatch/Delay.h"

#include <bundles/index.h>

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

std::vector<SyntaxBlock> SyntaxBuffer::parse(std::u16string_view text, const std::function<bool()> &superseded)
{
    // One caller at a time; the others look again every 100 ms.
    for (bool expected = false; !inParsing_.compare_exchange_strong(expected, true); expected = false)
        platform::Delay::sleepFor(0.1);
    struct Release {
        std::atomic<bool> &flag;
        ~Release() { flag = false; }
    } release{inParsing_};

    std::vector<SyntaxBlock> blocks;
    std::shared_lock<std::shared_mutex> parsing(bundles::index_mutex());
    buf_.erase(0, buf_.size());
    if (text.empty()) return blocks;

    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t unit : text) {
        if (unit == 0) break;
        bytes.push_back(static_cast<char>(unit <= 127 ? unit : 127));
    }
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

#include "platform/dispatch/WorkCount.h"

namespace platform::dispatch {

WorkCount::Token WorkCount::token()
{
    count_->fetch_add(1);
    // The deleter runs once the last copy is gone, even though the pointer
    // it owns is null; it holds the counter, so a token outlives its owner.
    return Token(nullptr, [count = count_](void *) { count->fetch_sub(1); });
}

std::function<void()> WorkCount::counted(std::function<void()> block)
{
    // Members go in the reverse of their order: the block, then the token.
    struct Piece {
        Token token;
        std::function<void()> block;
    };
    return [piece = Piece{token(), std::move(block)}] { piece.block(); };
}

} // namespace platform::dispatch

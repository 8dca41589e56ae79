/*
 * Checks the `Transfers` store, which holds replies and uploads between the shell and its page. A
 * reply put under the current generation can be taken exactly once by its name. `new_generation`
 * discards what earlier pages left and refuses puts that name an old generation. An upload is
 * gathered in indexed parts and can be taken only when parts 0 to count−1 are all there and no
 * others are. Any attempt to take an upload drops it, and `add_part` refuses duplicate indexes,
 * bad names and an index of `max_upload_parts`.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/transfers.hpp"

namespace vellumax::shell {
namespace {

TEST(Transfers, ReplyIsHandedOverOnceAndOnlyToItsOwnPage) {
    Transfers transfers;
    const auto name = transfers.put(transfers.generation(), "body");
    ASSERT_TRUE(name);
    EXPECT_TRUE(is_transfer_name(*name));
    EXPECT_EQ(transfers.take(*name), std::optional<std::string>("body"));
    EXPECT_EQ(transfers.take(*name), std::nullopt); // one fetch only

    // A reply put before `new_generation` is gone afterwards, and a put that still names the old
    // generation yields no name.
    const std::uint64_t old_page = transfers.generation();
    const auto waiting = transfers.put(old_page, "left by the old page");
    transfers.new_generation();
    EXPECT_EQ(transfers.take(*waiting), std::nullopt);
    EXPECT_EQ(transfers.put(old_page, "answer to a page that is gone"), std::nullopt);
}

TEST(Transfers, UploadIsTakenOnlyWhenEveryPartHasArrived) {
    // Thirty-two 'a' characters make an accepted name, which 32 'G' characters or a path do not.
    const std::string name(32, 'a');
    struct Case {
        const char *name;
        std::vector<std::size_t> sent; // indexes of the parts sent, each holding its index
        std::size_t count;             // parts the call names
        std::optional<std::string> expected;
    };
    // For example, parts sent in the order 2, 0, 1 with a count of 3 are joined by index into
    // "012"; a gap, or an index at or above the count, gives nothing.
    const std::vector<Case> cases = {
        {"parts arriving out of order are joined in order", {2, 0, 1}, 3, "012"},
        {"a missing part", {0, 2}, 3, std::nullopt},
        {"a part beyond the count", {0, 1, 2}, 2, std::nullopt},
        {"no upload at all", {}, 1, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Transfers transfers;
        for (const std::size_t index : c.sent) {
            EXPECT_TRUE(transfers.add_part(name, index, std::to_string(index)));
        }
        auto parts = transfers.take_upload(name, c.count);
        EXPECT_EQ(parts ? std::optional<std::string>(join_parts(std::move(*parts))) : std::nullopt,
                  c.expected);
        // A second take finds nothing, whether the first one succeeded or not.
        EXPECT_EQ(transfers.take_upload(name, c.count), std::nullopt); // dropped either way
    }
}

TEST(Transfers, BadPartsAreRefused) {
    Transfers transfers;
    const std::string name(32, 'b');
    EXPECT_TRUE(transfers.add_part(name, 0, "x"));
    EXPECT_FALSE(transfers.add_part(name, 0, "again"));
    EXPECT_FALSE(transfers.add_part("../../etc", 0, "x"));
    EXPECT_FALSE(transfers.add_part(std::string(32, 'G'), 0, "x"));
    // An index equal to `max_upload_parts` is refused, so valid indexes lie below it.
    EXPECT_FALSE(transfers.add_part(name, max_upload_parts, "x"));
}

} // namespace
} // namespace vellumax::shell

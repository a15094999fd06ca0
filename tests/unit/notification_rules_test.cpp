/*
 * Checks how a notification address is made. The version is percent-encoded and replaces each
 * version placeholder, whatever its letter case. One of four addresses is chosen by three flags,
 * where the first true flag wins and the last address is left for none.
 */
#include "services/notification_rules.h"

#include <gtest/gtest.h>

TEST(NotificationRules, PercentEncodingKeepsOnlyPlainBytes) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"1.2.3-beta_x", "1.2.3-beta_x"},
        {"a b", "a%20b"},
        {"\"/%?&#<>()[];:=+\\|~^'*!@", "%22%2F%25%3F%26%23%3C%3E%28%29%5B%5D%3B%3A%3D%2B%5C%7C%7E%5E%27%2A%21%40"},
        {"\xE9t\xE9", "%E9t%E9"},  // bytes above 0x7F are negative as signed bytes
        {"\x7F", "\x7F"},           // DEL is above 32 and kept
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(PercentEncode(c.in).Text(), c.out) << c.in;
}

TEST(NotificationRules, AddressTakesTheEncodedVersionAndTheKindInOrder) {
    EXPECT_STREQ(NotificationAddress("http://x/n?v=%VERSION%&w=%version%", "1.0 b").Text(),
                 "http://x/n?v=1.0%20b&w=1.0%20b");
    String up = "u", down = "d", re = "r", fresh = "n";
    // Pointers are compared, not contents: the function hands back a reference to one of its
    // arguments, so the four strings have to be named variables that outlive the call.
    EXPECT_EQ(&ChooseNotificationAddress(true, true, true, up, down, re, fresh), &up);
    EXPECT_EQ(&ChooseNotificationAddress(false, true, true, up, down, re, fresh), &down);
    EXPECT_EQ(&ChooseNotificationAddress(false, false, true, up, down, re, fresh), &re);
    EXPECT_EQ(&ChooseNotificationAddress(false, false, false, up, down, re, fresh), &fresh);
}

// Message(n): the text in the current language, with the product placeholders expanded the first time only.
#include <gtest/gtest.h>

#include "core/install_data_format.h"
#include "services/message_table.h"

namespace {

// Shared by the whole file, so SetUp sets it back to 0 and each test counts only its own lookups.
int windowsLookups = 0;
String WindowsFolder() {
    ++windowsLookups;
    return "C:\\WINDOWS";
}

// Two languages, English second; three messages.
InstallationData TwoLanguages() {
    InstallationData d;
    d.LanguageNames = {String("Deutsch"), String("English")};
    d.LanguageIndex = 1;
    d.MessageCount = 3;
    // The texts of one message stand side by side, one per language: entry = message * 2 +
    // language. Message 1 in English is 1 * 2 + 1 = 3, "Error".
    d.MessageTexts = {String("Willkommen bei <product>"), String("Welcome to <PRODUCT> (<Description>) in <os>"),
                      String("Fehler"), String("Error"), String(""), String("")};
    return d;
}

class MessageTableTest : public testing::Test {
protected:
    void SetUp() override {
        windowsLookups = 0;
        // The table keeps working on data rather than on a copy: tests change data.LanguageIndex
        // after this call and find the expanded text in data.MessageTexts.
        table.Reset(data);
        source.product = &product;
        source.description = &description;
        source.windowsFolder = WindowsFolder;
    }
    InstallationData data = TwoLanguages();
    MessageTable table;
    String product = "Widget";
    String description = "Widget Pro";
    PlaceholderSource source;
};

TEST_F(MessageTableTest, ExpandsPlaceholdersInAnyLetterCaseInTheCurrentLanguage) {
    EXPECT_STREQ(table.Message(0, source).Text(), "Welcome to Widget (Widget Pro) in C:\\WINDOWS");
    EXPECT_STREQ(table.Message(1, source).Text(), "Error");
    // The German entry of message 0 was not touched by the English call above, so it still has its
    // placeholder to expand.
    data.LanguageIndex = 0;
    EXPECT_STREQ(table.Message(0, source).Text(), "Willkommen bei Widget");
}

TEST_F(MessageTableTest, ExpandsAnEntryOnceAndStoresTheResult) {
    EXPECT_STREQ(table.Message(0, source).Text(), "Welcome to Widget (Widget Pro) in C:\\WINDOWS");
    product = "Other";
    EXPECT_STREQ(table.Message(0, source).Text(), "Welcome to Widget (Widget Pro) in C:\\WINDOWS");
    EXPECT_STREQ(data.MessageTexts[1].Text(), "Welcome to Widget (Widget Pro) in C:\\WINDOWS");
    // A text without placeholders never needs the Windows folder.
    table.Message(1, source);
    // Three calls, one lookup: message 0 expands once, its repeat comes from the stored text, and
    // message 1 has nothing to expand.
    EXPECT_EQ(windowsLookups, 1);
}

TEST_F(MessageTableTest, OutOfRangeIdsAndMissingTextsAreEmpty) {
    for (int id : {-1, 3, 10000}) EXPECT_TRUE(table.Message(id, source).IsEmpty()) << id;
    // Message 2 is in range, but both its texts are empty.
    EXPECT_TRUE(table.Message(2, source).IsEmpty());
    MessageTable unloaded;
    EXPECT_FALSE(unloaded.Loaded());
    EXPECT_TRUE(unloaded.Message(0, source).IsEmpty());
}

}  // namespace

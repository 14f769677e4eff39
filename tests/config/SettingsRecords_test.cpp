/*
 * Checks how the settings records go to and from JSON through Converter. A language entry is
 * written with its keys in the order of testsupport::kEntryKeysInFileOrder, whatever order it was
 * read in, and its DLG_UPDATE_mail member is neither read nor written. The stored settings keep
 * their own key order and drop keys they do not know. They copy and assign as whole values and
 * leave out an empty language list.
 */
#include "config/StoredConfiguration.hpp"

#include <gtest/gtest.h>

#include "support/EntryKeys.hpp"

#include "json/Converter.hpp"

namespace {

using pemtrix::json::Converter;
using pemtrix::pluginConfig::LanguageConfiguration;
using pemtrix::pluginConfig::StoredConfiguration;


// Builds an object that maps every key to "v-" plus the key, in the given order; {"a","b"} gives
// {"a":"v-a","b":"v-b"}. A comma goes before every key but the first, because the text is longer
// than "{" only once a key is in.
std::string EntryJson(const std::vector<std::string>& keys)
{
    std::string json = "{";
    for (const std::string& key : keys) json += (json.size() > 1 ? "," : "") + ("\"" + key + "\":\"v-" + key + "\"");
    return json + "}";
}

TEST(SettingsRecordsTest, EntryIsWrittenInFileOrderWithoutTheMailMember)
{
    // Read from a text that holds every key, the never-read one included, in reverse order.
    std::vector<std::string> keys(std::rbegin(testsupport::kEntryKeysInFileOrder), std::rend(testsupport::kEntryKeysInFileOrder));
    // Put in among the reversed keys, so the reader must pass over it wherever it appears.
    keys.insert(keys.begin() + 5, "DLG_UPDATE_mail");
    const LanguageConfiguration entry = Converter<LanguageConfiguration>::FromString(EntryJson(keys).c_str());

    EXPECT_FALSE(entry.DLG_UPDATE_mail.HasValue());
    const std::vector<std::string> fileOrder(std::begin(testsupport::kEntryKeysInFileOrder), std::end(testsupport::kEntryKeysInFileOrder));
    EXPECT_EQ(Converter<LanguageConfiguration>::ToString(entry, true).ToUtf8(), EntryJson(fileOrder));

    // A value set in memory is not written either.
    LanguageConfiguration withMail = entry;
    withMail.DLG_UPDATE_mail.Set("someone@example.com");
    EXPECT_EQ(Converter<LanguageConfiguration>::ToString(withMail, true).ToUtf8(), EntryJson(fileOrder));
    EXPECT_EQ(Converter<LanguageConfiguration>::ToString(LanguageConfiguration(), true).ToUtf8(), "{}");
}

TEST(SettingsRecordsTest, SettingsKeepTheirOrderAndPortsAndCopyWhole)
{
    const char* const text =
        "{\"languages\":[{\"code\":\"b\"},{\"code\":\"a\"}],\"websocketUrl\":\"relay.example.com\",\"maxport\":9,"
        "\"minport\":8,\"unknown\":1,\"relayUrl\":\"https://relay.example.com/\",\"language\":\"a\"}";
    // The unknown key is dropped, and minport is written before maxport although it was read after
    // it.
    const StoredConfiguration read = Converter<StoredConfiguration>::FromString(text);
    const std::string expected =
        "{\"language\":\"a\",\"minport\":8,\"maxport\":9,\"relayUrl\":\"https://relay.example.com/\","
        "\"websocketUrl\":\"relay.example.com\",\"languages\":[{\"code\":\"b\"},{\"code\":\"a\"}]}";
    EXPECT_EQ(Converter<StoredConfiguration>::ToString(read, true).ToUtf8(), expected);

    StoredConfiguration copy = read;
    copy.language.Set("b");
    // Changing an element of the copy's list must leave the original's list as it was, so the copy
    // cannot share that list with it.
    copy.languages.GetByRef()[0].code.Set("changed");
    EXPECT_EQ(Converter<StoredConfiguration>::ToString(read, true).ToUtf8(), expected);

    StoredConfiguration assigned;
    assigned = read;
    EXPECT_EQ(Converter<StoredConfiguration>::ToString(assigned, true).ToUtf8(), expected);

    // An empty language list is left out rather than written as [].
    StoredConfiguration empty;
    empty.language.Set("nl-BE");
    EXPECT_EQ(Converter<StoredConfiguration>::ToString(empty, true).ToUtf8(), "{\"language\":\"nl-BE\"}");
}

}  // namespace

/*
 * Checks the configuration reader and writer against each other and against fixed texts. Text is
 * parsed into a hash table as "key = value" lines or as "[name]" blocks, and a later file replaces
 * the values of an earlier one. Saving picks a bare, quoted or block form for each record and
 * refuses the whole table if one of them would not read back the same. The limits on both sides
 * match: 79 characters for a key, 1023 for a value, 4095 for a block.
 */
#include "zconfig.h"

#include "zcmdparse.h"
#include "zhashtable.h"
#include "test_files.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {


// The parser takes a plain char pointer, so the text is copied into a writable buffer with its own
// terminating zero.
void parse(const std::string& text, ZHashTable& table, int markChanged = 0) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    zConfigParse(buf.data(), &table, markChanged);
}

// Absent and null values become distinct visible texts; building a std::string from a null pointer
// would be undefined behaviour.
std::string value(ZHashTable& t, const char* key) {
    const char* v = t.getS(key, "<absent>");
    return v ? v : "<null>";
}

}  // namespace

TEST(ZConfig, LineKinds) {
    struct Case {
        const char* line;
        const char* key;
        const char* value;  // null: nothing stored
    };
    // A bare value keeps its trailing blanks but loses a carriage return, and a quoted one ends at
    // its closing quote, with the rest of the line ignored. "a=b=c" splits at the last "=", giving
    // the key "a=b". A quoted key with a blank in it stores nothing.
    const Case cases[] = {
        {"key   =   value  ", "key", "value  "},
        {"key = value \r", "key", "value "},
        {"  indented=1", "indented", "1"},
        {"name = \"  spaced value \"  ignored", "name", "  spaced value "},
        {"\"quoted\" = v", "quoted", "v"},
        {"\"a b\" = 1", "a b", nullptr},
        {"a=b=c", "a=b", "c"},
        {"empty =", "empty", ""},
        {"// commented = out", "//", nullptr},
        {"   //x=y", "   //x", nullptr},
        {"no assignment here", "no", nullptr},
        {"path = C:\\dir\\f.txt", "path", "C:\\dir\\f.txt"},
    };
    for (const Case& c : cases) {
        ZHashTable t;
        parse(c.line, t);
        if (c.value) {
            EXPECT_EQ(value(t, c.key), c.value) << c.line;
            EXPECT_EQ(t.numRecords, 1) << c.line;
        } else {
            // The key column plays no part here: a line that stores nothing must leave the table
            // empty under any key.
            EXPECT_EQ(t.numRecords, 0) << c.line;
        }
    }
}

TEST(ZConfig, BlockHoldsItsLinesVerbatim) {
    ZHashTable t;
    // Inside a block, assignments, comments and empty lines are plain text. The "[]" line ends the
    // block, so "after" is read as an assignment again.
    parse("[blk]\nkey = value\n// note\n\n[]\nafter = 1\n", t);
    EXPECT_EQ(value(t, "blk"), "key = value\n// note\n\n");
    EXPECT_FALSE(t.has("key"));
    EXPECT_EQ(value(t, "after"), "1");
}

TEST(ZConfig, BlockStillOpenAtTheEndIsNotStored) {
    ZHashTable t;
    // The header of the second block closes and stores the first. Nothing closes the second, so it
    // is lost.
    parse("[one]\nx\n[two.b]\ny\n", t);
    EXPECT_EQ(value(t, "one"), "x\n");
    EXPECT_FALSE(t.has("two.b"));
}

TEST(ZConfig, LimitsOfKeysValuesAndBlocks) {
    ZHashTable t;
    // Overlong keys and values are cut on reading, to 79 and 1023 characters, and not refused.
    // Saving is stricter: a key of 80 or a value of 1024 characters makes it fail.
    std::string key(100, 'k'), val(2000, 'v');
    parse(key + " = " + val, t);
    EXPECT_EQ(value(t, std::string(79, 'k').c_str()), std::string(1023, 'v'));

    ZHashTable b;
    std::string line(1000, 'x');
    std::string text = "[big]\n";
    for (int i = 0; i < 5; i++) text += line + "\n";
    text += "short\n[]\n";
    parse(text, b);
    // Four lines of 1001 characters fit within 4095; the fifth is dropped, the short one still fits.
    EXPECT_EQ(value(b, "big"), line + "\n" + line + "\n" + line + "\n" + line + "\nshort\n");
}

TEST(ZConfig, MarksStoredKeysChanged) {
    ZHashTable t;
    t.putS("old", "1");
    // With all marks cleared first, a mark on "old" could only come from the parse.
    t.clearChangedAll();
    parse("new = 2\n", t, 1);
    EXPECT_TRUE(t.hasChanged("new"));
    EXPECT_FALSE(t.hasChanged("old"));
}

TEST(ZConfig, LaterFilesThenTheCommandLine) {
    ScratchFolder tmp;
    std::string d = tmp.write("default.cfg", "a = 1\nb = 1\nc = 1\n");
    std::string o = tmp.write("options.cfg", "// options\nb = 2\nc = 2\n");
    std::string l = tmp.write("local.cfg", "c = 3\n");
    ZHashTable t;
    EXPECT_EQ(zConfigLoadFile(d.c_str(), &t), 1);
    EXPECT_EQ(zConfigLoadFile(o.c_str(), &t), 1);
    EXPECT_EQ(zConfigLoadFile(l.c_str(), &t), 1);
    EXPECT_EQ(value(t, "a"), "1");
    EXPECT_EQ(value(t, "b"), "2");
    EXPECT_EQ(value(t, "c"), "3");
    char line[] = "prog -c=4 -fullscreen";
    EXPECT_EQ(zCmdParseCommandLine(line, &t), 1);
    // The command line keeps the dash in its keys, so "-c" stands beside "c" and does not override
    // it. Whoever reads the table has to decide which one wins.
    EXPECT_EQ(value(t, "-c"), "4");
    EXPECT_EQ(value(t, "-fullscreen"), "*novalue*");
    EXPECT_EQ(value(t, "c"), "3");
    EXPECT_EQ(zConfigLoadFile(nullptr, &t), 0);
    EXPECT_EQ(zConfigLoadFile((tmp.path + "/missing.cfg").c_str(), &t), 0);
}

TEST(ZConfig, SaveWritesTheDocumentedForms) {
    ScratchFolder tmp;
    ZHashTable t;
    t.putS("beta", "a b");
    t.putS("Alpha", "1");
    t.putS("empty", "");
    t.putS("tilde~key", "x");
    t.putI("count", 42);
    std::string path = tmp.path + "/out.cfg";
    ASSERT_EQ(zConfigSaveFile(path.c_str(), &t), 1);
    // Records are written sorted by key, not in the order of insertion. The blank in "a b" and the
    // "~" in the key call for quotes, and an empty value leaves the blank after "=" in place.
    EXPECT_EQ(readAll(path), "Alpha = 1\nbeta = \"a b\"\ncount = 42\nempty = \n\"tilde~key\" = x\n");
}

// Whatever the table holds in a form the grammar can express reads back unchanged.
TEST(ZConfig, SaveAndLoadIsARoundTrip) {
    ScratchFolder tmp;
    const std::map<std::string, std::string> records = {
        {"plain", "1"},
        {"spaced", "a b"},
        {"lead", "  leading blanks"},
        {"trail", "trailing  "},
        {"empty", ""},
        {"quotes", "say \"hi\" now"},
        {"opensQuote", "\"abc"},
        {"innerQuote", "a\"b\"c"},
        {"eq", "x=y"},
        {"tab", "a\tb"},
        {"utf8", "caf\xc3\xa9"},
        {"win", "C:\\dir\\f.txt"},
        {"//slashKey", "v"},
        {"[bracketKey]", "v"},
        {"a=b", "c=d"},
        {"block", "line1\n\n// comment\n  line4 = x\n"},
        {"zz.last", "end\n"},
    };
    ZHashTable t;
    for (const auto& r : records) t.putS(r.first.c_str(), r.second.c_str());
    // One third has no exact decimal form, so the exact comparison below holds only if enough
    // digits are written to restore the same double.
    t.putD("ratio", 1.0 / 3.0);
    std::string path = tmp.path + "/round.cfg";
    ASSERT_EQ(zConfigSaveFile(path.c_str(), &t), 1);

    ZHashTable back;
    ASSERT_EQ(zConfigLoadFile(path.c_str(), &back), 1);
    for (const auto& r : records) EXPECT_EQ(value(back, r.first.c_str()), r.second) << r.first;
    EXPECT_EQ(back.getD("ratio"), 1.0 / 3.0);
    // The one extra record is "ratio". The count also proves that no line inside a block, such as
    // "line4 = x", came back as a key of its own.
    EXPECT_EQ(back.numRecords, (int)records.size() + 1);
    std::string text = readAll(path);
    // This key sorts last, so no following header ends its block and the writer has to close it
    // with "[]".
    EXPECT_NE(text.find("[zz.last]\nend\n[]\n"), std::string::npos) << text;
}

// A record without a faithful form makes the save fail and leaves the old file.
TEST(ZConfig, SaveRefusesWhatCannotBeRepresented) {
    ScratchFolder tmp;
    struct Case {
        std::string key;
        std::string value;
    };
    // Each record would change on its way through the file. A value opening with a quoted part
    // would lose what follows it, a block without a final line feed would gain one, and "[x]"
    // would end the block around it. A leading blank needs quotes, which the quote inside would
    // close early. The long cases are each one past the limit: 1024, 80 and 4096.
    const Case cases[] = {
        {"looksQuoted", "\"a\" b"},
        {"cr", "a\rb"},
        {"noFinalLineFeed", "a\nb"},
        {"headerInside", "a\n[x]\nb\n"},
        {"bad key", "v"},
        {"quote\"key", "v"},
        {"bad block!", "a\n"},
        {"long", std::string(1024, 'v')},
        {std::string(80, 'k'), "v"},
        {"leadingBlankWithQuote", " a\"b"},
        {"hugeBlock", std::string(4096, '\n')},
    };
    std::string path = tmp.write("keep.cfg", "previous = 1\n");
    for (const Case& c : cases) {
        ZHashTable t;
        // A record that can be written goes along, so a refusal has to discard the good part too.
        t.putS("fine", "1");
        t.putS(c.key.c_str(), c.value.c_str());
        EXPECT_EQ(zConfigSaveFile(path.c_str(), &t), 0) << c.key;
        EXPECT_EQ(readAll(path), "previous = 1\n") << c.key;
    }
    // Only keep.cfg remains: the refused saves left no temporary file in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path), std::filesystem::directory_iterator()), 1);
    ZHashTable ok;
    ok.putS("k", std::string(1023, 'v').c_str());
    EXPECT_EQ(zConfigSaveFile(path.c_str(), &ok), 1);
    // The table is empty and hence writable; the missing folder alone makes this save fail.
    ZHashTable t;
    EXPECT_EQ(zConfigSaveFile((tmp.path + "/missing/x.cfg").c_str(), &t), 0);
}

// In quotes, a key's "=" could end the key early; such keys are refused, while bare
// keys with "=" read back whole.
TEST(ZConfig, KeysWithEqualSignsRoundTripOrAreRefused) {
    ScratchFolder tmp;
    std::string path = tmp.write("eq.cfg", "previous = 1\n");
    for (const char* key : {"~=", "[a=", "~a==b"}) {
        ZHashTable t;
        t.putS(key, "a\"b");
        EXPECT_EQ(zConfigSaveFile(path.c_str(), &t), 0) << key;
        EXPECT_EQ(readAll(path), "previous = 1\n") << key;
    }
    for (const char* key : {"a=b", "=", "a=", "==x"}) {
        // The values hold "=", quotes and blanks themselves, so a line split at the wrong place
        // would yield another key or value.
        for (const char* value : {"v", "a\"b", "= \"x\"", "a b"}) {
            ZHashTable t;
            t.putS(key, value);
            ASSERT_EQ(zConfigSaveFile(path.c_str(), &t), 1) << key;
            ZHashTable back;
            ASSERT_EQ(zConfigLoadFile(path.c_str(), &back, 0), 1);
            EXPECT_EQ(back.numRecords, 1) << key << " " << value;
            EXPECT_TRUE(back.isS(key, value)) << key << " " << value;
        }
    }
}

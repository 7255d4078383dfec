// The ".zui" interpreter: declarations and bodies, property lines with their
// escapes and trimming, placeholders, multi-line values, comments, groups,
// commands, includes and the limits.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "scratch_folder.h"
#include "zui_fixture.h"

namespace {

// Tests pass script text to run() and then look widgets up by name, so a widget that is checked
// later needs a name of its own. A null vars table runs the text without variables.
class ZuiFileTest : public ZuiTest {
  protected:
    static void run(const std::string& text, ZHashTable* vars = nullptr) {
        ZUI::zuiExecute(text.c_str(), vars);
    }
    static ZUI* find(const char* name) { return ZUI::zuiFindByName(name); }
    // A missing widget and a missing key give different markers, so a failure shows which one it
    // was, and neither can pass for a value that is present but empty.
    static std::string text(const char* name, const char* key) {
        ZUI* z = find(name);
        return z ? z->getS(key, "<absent>") : "<no widget>";
    }
    static std::string write(const ScratchFolder& dir, const char* name, const std::string& body) {
        std::string path = dir.file(name);
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before the path reaches a script that reads it.
        std::ofstream(path) << body;
        return path;
    }
};

// A null widget counts as having no children, so a failed lookup shows up as a wrong count rather
// than a crash.
int childCount(ZUI* z) {
    int n = 0;
    for (ZUI* c = z ? z->headChild : nullptr; c; c = c->nextSibling) n++;
    return n;
}

}  // namespace

TEST_F(ZuiFileTest, DeclarationsInBodiesBuildTheTree) {
    // With "=" a line creates a widget; without it, ":panel {" reopens the existing one, so
    // "extra" lands on the same panel that holds "ok".
    run(":panel = ZUIRecorder {\n"
        "  : ok = ZUIRecorder {\n"
        "    text = 'OK'\n"
        "  }\n"
        "  :=ZUIRecorder\n"
        "}\n"
        ":panel {\n"
        "  extra = 1\n"
        "}\n"
        ":loose=ZUIRecorder\n");
    ZUI* panel = find("panel");
    ASSERT_NE(panel, nullptr);
    ZUI* ok = find("ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->parent, panel);
    EXPECT_EQ(panel->headChild, ok);
    ASSERT_NE(ok->nextSibling, nullptr);
    // rfind with position 0 can match only at the start, so a result of 0 means that the generated
    // name begins with "zui-".
    EXPECT_EQ(std::string(ok->nextSibling->name).rfind("zui-", 0), 0u);
    EXPECT_EQ(text("ok", "text"), "OK");
    EXPECT_EQ(text("panel", "extra"), "1");
    EXPECT_EQ(find("loose")->parent, nullptr);
    EXPECT_GT(ZUI::zuiLayoutRequest, 0);
}

TEST_F(ZuiFileTest, PropertyKeysParentAndInheritance) {
    // "parent" attaches the widget instead of nesting it in a body. A "+" key is stored both plain
    // and under "*", while a "*" key is read back under its starred name. "x" reaches the field
    // itself.
    run(":root=ZUIRecorder\n"
        ":w=ZUIRecorder {\n"
        "  parent = root\n"
        "  +textColor = red\n"
        "  *font = small\n"
        "  'odd key' = v\n"
        "  x = 12\n"
        "}\n");
    ZUI* w = find("w");
    EXPECT_EQ(w->parent, find("root"));
    EXPECT_EQ(text("w", "textColor"), "red");
    EXPECT_EQ(text("w", "*textColor"), "red");
    EXPECT_EQ(text("w", "*font"), "small");
    EXPECT_EQ(text("w", "odd key"), "v");
    EXPECT_FLOAT_EQ(w->x, 12);
}

TEST_F(ZuiFileTest, EscapesAndTrimming) {
    // Escapes are doubled for C++, so "\\s" is backslash-s in the script. Unquoted, the spaces it
    // yields are trimmed away; inside quotes they survive. An unknown escape such as \q stays as
    // written, and a real tab ends the value.
    struct Case {
        const char* line;
        const char* expected;
    } cases[] = {
        {"v = \\sa\\s", "a"},
        {"v = '\\sa\\s'", " a "},
        {"'v' = '\\sa\\s'", " a "},
        {"v = a\\nb", "a\nb"},
        {"v = a\\tb", "a\tb"},
        {"v = a\\\\s", "a\\s"},
        {"v = a\\qb", "a\\qb"},
        {"v =    'x'   ", "x"},
        {"v = \"x\"", "x"},
        {"v = '\"x\"'", "x"},
        {"v = ''", ""},
        {"v = in side", "in side"},
        {"v = a\tcut", "a"},
    };
    for (const Case& c : cases) {
        run(std::string(":t=ZUIRecorder {\n") + c.line + "\n}\n");
        EXPECT_EQ(text("t", "v"), c.expected) << c.line;
        // Each case declares "t" anew, so the old widget is killed and collected first; otherwise
        // the lookup could find the previous case's value.
        find("t")->die();
        ZUI::zuiGarbageCollect();
    }
}

TEST_F(ZuiFileTest, TrimHelpersKeepTheFirstCharacterAtTheEnd) {
    char a[] = "'a'";
    EXPECT_STREQ(ZUI::zuiTrimQuotes(a), "a");
    char b[] = "  ";
    // A string made up only of the trimmed character must come out empty.
    EXPECT_STREQ(ZUI::zuiTrimChars(b, " "), "");
    char c[] = "x--";
    EXPECT_STREQ(ZUI::zuiTrimChars(c, "-"), "x");
}

TEST_F(ZuiFileTest, PlaceholdersFromVariablesAndTheStack) {
    ZHashTable vars(64);
    vars.putS("who", "Ann");
    // The value holds a placeholder itself, so "nested" passes only if substituted text is
    // expanded again: $greeting, then "hi $who", then "hi Ann".
    vars.putS("greeting", "hi $who");
    run(":outer=ZUIRecorder {\n"
        ":b=ZUIRecorder {\n"
        "  sendMsg = type=Ping toZUI=$this from=$parent\n"
        "  plain = $who\n"
        "  joined = $(who)x\n"
        "  nested = $greeting\n"
        "  upper = $THIS\n"
        "  unknown = $nobody $(nobody) $gparent\n"
        "}\n}\n",
        &vars);
    // $this is the widget whose body is open, and $parent the one whose body encloses it.
    EXPECT_EQ(text("b", "sendMsg"), "type=Ping toZUI=b from=outer");
    EXPECT_EQ(text("b", "plain"), "Ann");
    EXPECT_EQ(text("b", "joined"), "Annx");
    EXPECT_EQ(text("b", "nested"), "hi Ann");
    EXPECT_EQ(text("b", "upper"), "b");
    // Names that resolve to nothing stay in the text unchanged. $gparent is among them because "b"
    // has only one widget around it.
    EXPECT_EQ(text("b", "unknown"), "$nobody $(nobody) $gparent");
}

TEST_F(ZuiFileTest, CyclicPlaceholdersStopAndAreTraced) {
    ZHashTable vars(64);
    // "a" and "b" replace each other endlessly, while "grow" doubles: one full pass gives two
    // copies, the next four. Expansion therefore has to stop by a limit, not by running out of
    // placeholders.
    vars.putS("a", "$b");
    vars.putS("b", "$(a)");
    vars.putS("grow", "$grow$grow");
    testing::internal::CaptureStdout();
    run(":c=ZUIRecorder {\n  v = $a\n  g = $grow\n}\n", &vars);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("placeholders still unresolved"), std::string::npos) << out;
    EXPECT_NE(out.find("line 2"), std::string::npos) << out;
    std::string v = text("c", "v");
    // Either form may remain, depending on which half of the cycle the last pass reached.
    EXPECT_TRUE(v == "$b" || v == "$(a)") << v;
}

TEST_F(ZuiFileTest, MultilineValues) {
    run(":m=ZUIRecorder {\n"
        "!multiline text\n"
        "a\n"
        "b\n"
        "!endmultiline\n"
        "!multilineIgnoreWhitespace other\n"
        "   a  \n"
        "\tb\\n\n"
        "!EndMultiline\n"
        "}\n");
    // Each line end becomes a space, the last one included.
    EXPECT_EQ(text("m", "text"), "a b ");
    // The indentation and the blanks after "a" are gone, but the \n escape still yields a newline.
    // The closing command also matches in mixed case.
    EXPECT_EQ(text("m", "other"), "a b\n");
}

TEST_F(ZuiFileTest, CommentsAndBraces) {
    run(":p=ZUIRecorder\n"
        "# the body of p {\n"
        ":c=ZUIRecorder\n"
        "}\n"
        ":q=ZUIRecorder\n"
        "/*\n"
        "ignored {\n"
        ": never=ZUIRecorder\n"
        "*/\n"
        ":d=ZUIRecorder\n"
        "// d = 1 {\n"
        "}\n");
    EXPECT_EQ(find("c")->parent, find("p"));
    EXPECT_EQ(find("never"), nullptr);
    EXPECT_EQ(find("d")->parent, nullptr);
    EXPECT_FALSE(find("d")->has("d"));
}

TEST_F(ZuiFileTest, EachGroupHoldsItsOwnEntries) {
    run("@g1 = {\n"
        "  c1 = 1\n"
        "}\n"
        "@g2 = {\n"
        "  c2 = 2\n"
        "  hidden = 1\n"
        "  +color = blue\n"
        "}\n"
        ":w=ZUIRecorder {\n"
        "  @g2\n"
        "  @undefined\n"
        "}\n"
        ":v=ZUIRecorder {\n"
        "  @g1\n"
        "}\n");
    // "w" gets only what g2 holds, and the undefined group is passed over. Group entries act like
    // lines in the body: "hidden" sets the field and "+color" also fills "*color".
    EXPECT_EQ(text("w", "c2"), "2");
    EXPECT_EQ(text("w", "c1"), "<absent>");
    EXPECT_EQ(find("w")->hidden, 1);
    EXPECT_EQ(text("w", "*color"), "blue");
    EXPECT_EQ(text("v", "c1"), "1");
    EXPECT_EQ(text("v", "c2"), "<absent>");
    EXPECT_STREQ(find("w")->name, "w");
}

TEST_F(ZuiFileTest, Commands) {
    run(":w=ZUIRecorder {\n"
        "!sendMsg type=One a=1\n"
        "!sendMsgToThis type=Two\n"
        "!palette key=mine val=0x11223344\n"
        "!palette key=dec val=255\n"
        "!unknownCommand whatever\n"
        "}\n"
        ":gone=ZUIRecorder\n"
        "!delete gone\n"
        "!delete nobody\n");
    std::vector<std::string> q = queuedSummary();
    // Only the two send commands queue anything; the unknown command and the deletion of a missing
    // widget pass without ending the run.
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0], "One - -");
    // The "ToThis" form adds the widget whose body is open as the target.
    EXPECT_EQ(q[1], "Two w -");
    EXPECT_EQ(ZUI::colorPaletteHash.getU("mine"), 0x11223344u);
    EXPECT_EQ(ZUI::colorPaletteHash.getU("dec"), 255u);
    EXPECT_EQ(find("gone"), nullptr);
    // The deleted widget has already been collected when the run returns, not just put on the dead
    // list.
    EXPECT_EQ(ZUI::deadHead, nullptr);
}

TEST_F(ZuiFileTest, SendMsgNowDispatchesAtOnce) {
    // Static, because a lambda without captures can still reach it; the reset below covers a
    // repeated run in the same process.
    static int seen = 0;
    seen = 0;
    zMsgSetHandler("LayoutFileNow", [](ZHashTable* m) { seen = m->getI("v", 0); });
    run("!sendMsgNow type=LayoutFileNow v=7\n");
    // The handler table outlives the test, so the entry is taken out again.
    zMsgSetHandler("LayoutFileNow", nullptr);
    EXPECT_EQ(seen, 7);
}

TEST_F(ZuiFileTest, CreateFontUsesTheInstalledLoader) {
    static std::string got;
    got.clear();
    // The font code installs its loader at start-up; take it away to see the fallback.
    ZUIFontLoader installed = zuiFontLoader;
    zuiFontLoader = nullptr;
    testing::internal::CaptureStdout();
    run("!createfont name=small file=a.ttf size=9\n");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("font 'small' not loaded"),
              std::string::npos);
    zuiFontLoader = [](const char* n, const char* f, float size) {
        got = std::string(n) + " " + f + " " + std::to_string((int)size);
        return 1;
    };
    // The loader receives the scaled size: 9 times 2 gives the 18 expected below. Scaling and
    // loader are both global and are put back before the checks.
    ZUI_SCALING = 2;
    run("!createfont name=small file=a.ttf size=9\n");
    ZUI_SCALING = 1;
    zuiFontLoader = installed;
    EXPECT_EQ(got, "small a.ttf 18");
    EXPECT_NE(installed, nullptr);
}

TEST_F(ZuiFileTest, IncludeExecuteAndEndfile) {
    ScratchFolder dir;
    // !endfile ends only the file it stands in: "after" is never created, yet the including text
    // goes on to "last".
    std::string inc = write(dir, "inc.zui",
                            ":inner=ZUIRecorder {\n  v = $who\n}\n!endfile\n:after=ZUIRecorder\n");
    std::string exe = write(dir, "exe.zui", ":executed=ZUIRecorder\n");
    ZHashTable vars(64);
    vars.putS("who", "Ann");
    run(":outer=ZUIRecorder {\n"
        "!include " + inc + "\n"
        "!include " + dir.file("missing.zui") + "\n"
        "!execute " + exe + "\n"
        ":last=ZUIRecorder\n"
        "}\n"
        "!endfile\n"
        ":never=ZUIRecorder\n",
        &vars);
    // An included file shares the includer's stack and variables, so "inner" attaches to the open
    // body and $who resolves.
    EXPECT_EQ(find("inner")->parent, find("outer"));
    EXPECT_EQ(text("inner", "v"), "Ann");
    EXPECT_EQ(find("after"), nullptr);
    // An executed file has its own stack: its widget stays unattached.
    ASSERT_NE(find("executed"), nullptr);
    EXPECT_EQ(find("executed")->parent, nullptr);
    EXPECT_EQ(find("last")->parent, find("outer"));
    EXPECT_EQ(find("never"), nullptr);
}

TEST_F(ZuiFileTest, IncludesStopAt32Levels) {
    ScratchFolder dir;
    std::string self = dir.file("self.zui");
    // Every level adds one unnamed child to "top" before including itself, so the child count
    // equals the number of levels that ran.
    write(dir, "self.zui", ":=ZUIRecorder\n!include " + self + "\n");
    testing::internal::CaptureStdout();
    run(":top=ZUIRecorder {\n!include " + self + "\n}\n");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(childCount(find("top")), 32);
    EXPECT_NE(out.find("includes nested deeper than 32"), std::string::npos) << out;
    EXPECT_NE(out.find("self.zui line 2"), std::string::npos) << out;
}

// A file that executes itself recursed until the stack ran out.
TEST_F(ZuiFileTest, ExecutionsStopAt32Levels) {
    ScratchFolder dir;
    std::string self = dir.file("self.zui");
    // The message is queued before the file executes itself, so each run that starts leaves
    // exactly one message to count.
    write(dir, "self.zui", "!sendMsg type=ExecutedOnce\n!execute " + self + "\n");
    while (ZHashTable* m = zMsgDequeue()) delete m;
    testing::internal::CaptureStdout();
    run("!execute " + self + "\n");
    std::string out = testing::internal::GetCapturedStdout();
    int executed = 0;
    while (ZHashTable* m = zMsgDequeue()) {
        executed += m->isS("type", "ExecutedOnce");
        // A dequeued message belongs to the caller, who has to delete it.
        delete m;
    }
    EXPECT_EQ(executed, 32);
    EXPECT_NE(out.find("executions nested deeper than 32"), std::string::npos) << out;
    // The limit counts nesting only: the next execution runs again.
    run("!execute " + self + "\n");
    executed = 0;
    while (ZHashTable* m = zMsgDequeue()) {
        executed += m->isS("type", "ExecutedOnce");
        delete m;
    }
    // Another full 32 shows that the depth is given back as the nested runs return.
    EXPECT_EQ(executed, 32);
}

TEST_F(ZuiFileTest, UnreadableFileIsTraced) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZUI::zuiExecuteFile("/nonexistent/x.zui", nullptr), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ERROR: failed to read .zui file '/nonexistent/x.zui'"), std::string::npos);
}

TEST_F(ZuiFileTest, NineteenLevelsNestButTwentyEndTheProgram) {
    std::string nineteen;
    for (int i = 0; i < 19; i++) nineteen += ":=ZUIRecorder {\n";
    std::string closing(19 * 2, ' ');
    // Writes nineteen "}\n" pairs into the 38 characters: i = 0 fills positions 0 and 1, i = 18
    // fills 36 and 37.
    for (int i = 0; i < 19; i++) closing[2 * i] = '}', closing[2 * i + 1] = '\n';
    run(nineteen + closing);
    EXPECT_EQ(ZUI::zuiLayoutRequest > 0, true);
    // The death test runs its statement in a child process, so the aborted run leaves this process
    // and its widgets untouched.
    EXPECT_DEATH(run(nineteen + ":=ZUIRecorder {\n"), "stackTop < STACK_SIZE");
}

TEST_F(ZuiFileTest, MisuseOfTheFileEndsTheProgram) {
    // A stray "}" takes the stack below its bottom; properties and groups need an open body to
    // apply to; and a name without "=" must already exist.
    EXPECT_DEATH(run("}\n"), "stackTop >= 0");
    EXPECT_DEATH(run("key = value\n"), "stackTop > 0");
    EXPECT_DEATH(run("@group\n"), "stackTop > 0");
    EXPECT_DEATH(run(":nobody\n"), "current");
}

// The file tree and the file picker over a scratch folder: what is listed and
// in which order, opening the chain of folders down to a path, clicks, wheel
// and drag scrolling, the picker's messages with paths that hold quotes or run
// long, and the native panel entry answered by its test variable.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/scratch_folder.h"
#include "filedialog_native.h"
#include "zmsg.h"
#include "zui_fixture.h"
#include "zuifilelist.h"
#include "zuifilepicker.h"

namespace {

// Gives each test a small folder tree on disk and a list 200 wide and 100 high that has no path
// open yet. The tests find rows by path through lineOf, because the number of lines above the
// scratch folder depends on the machine.
class FileListTest : public ZuiTest {
  protected:
    ScratchFolder scratch;
    ZUIFileList* list = nullptr;

    void SetUp() override {
        ZuiTest::SetUp();
        // The order matters: create_directory makes one level and throws when the parent is
        // missing, so sub1 has to come before sub1/deep. Sub0 is made after sub1, so the order the
        // tests expect is the list's own and not that of creation.
        for (const char* d : {"sub1", "Sub0", ".hiddendir", "sub1/deep"})
            std::filesystem::create_directory(scratch.file(d));
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // the list reads the folder. A stream makes no folders, which is why this loop follows the
        // one above.
        for (const char* f : {"b.txt", "A.txt", "c.dat", ".hidden.txt", "sub1/deep/x.txt"})
            std::ofstream(scratch.file(f)) << "x";
        list = (ZUIFileList*)ZUI::factory("files", "ZUIFileList");
        list->w = 200;
        list->h = 100;
    }
    // Linear search for an exact path, -1 when it is not listed. Folder lines carry a trailing
    // slash, so callers must include it: "/tmp/" is found where "/tmp" is not.
    int lineOf(const std::string& path) {
        for (int i = 0; i < list->lineCount; i++)
            if (path == list->lines[i].path) return i;
        return -1;
    }
    // Displayed names of the lines directly below line (one level deeper).
    std::vector<std::string> entriesBelow(int line) {
        std::vector<std::string> out;
        // Relies on the lines being in tree order, with a folder followed at once by all that is
        // open below it. From a folder of depth 2 followed by depths 3, 4, 3, 2, the walk takes
        // both 3s, passes over the 4 and stops at the 2.
        for (int i = line + 1; i < list->lineCount && list->lines[i].depth > list->lines[line].depth; i++) {
            const ZUIFileListLine& l = list->lines[i];
            if (l.depth == list->lines[line].depth + 1) out.push_back(std::string(l.path + l.nameOffset, l.nameLen));
        }
        return out;
    }
    void send(ZUI* z, const std::string& text) {
        // The text goes through "%s" so that a percent sign in a path is not read as a format. The
        // parser still sees the text itself, so values with spaces or quotes must arrive already
        // quoted and escaped.
        ZHashTable* m = zHashTable("%s", text.c_str());
        z->handleMsg(m);
        delete m;
    }
    // A left click on the middle of display row line.
    void clickLine(int line) {
        float rowH, indent;
        list->rowMetrics(rowH, indent);
        float y = list->h - (line - list->getI("scroll") + 0.5f) * rowH;
        send(list, "type=ZUIMouseClickOn dir=D which=L localY=" + std::to_string(y));
    }
};

TEST_F(FileListTest, ListsFoldersFirstHidesDotNamesAndFiltersFiles) {
    ASSERT_TRUE(list->openPath((scratch.path + "/*.txt").c_str()));
    EXPECT_STREQ(list->getS("pattern"), "*.txt");
    int top = lineOf(scratch.path + "/");
    // Must stop the test here: entriesBelow indexes lines with this value, and -1 would read in
    // front of the array.
    ASSERT_GE(top, 0);
    // c.dat is dropped by the pattern, which leaves folders alone. ".hidden.txt" does match
    // "*.txt", so its absence shows that dot names are hidden by a rule of their own.
    EXPECT_EQ(entriesBelow(top), (std::vector<std::string>{"Sub0/", "sub1/", "A.txt", "b.txt"}));
    EXPECT_EQ(list->lines[0].depth, 0);
    EXPECT_STREQ(list->lines[0].path, "/");
    EXPECT_STREQ(list->getSelected(), "") << "a pattern selects nothing";
    // Opening a plain path on the same list ends the filtering left by the call before, which is
    // why c.dat turns up below.
    list->openPath((scratch.path + "/b.txt").c_str());
    // Without the pattern the folders above list every entry, so the scratch
    // folder's line moves when other programs add files beside it.
    top = lineOf(scratch.path + "/");
    ASSERT_GE(top, 0);
    EXPECT_EQ(entriesBelow(top),
              (std::vector<std::string>{"Sub0/", "sub1/", "A.txt", "b.txt", "c.dat"}));
}

TEST_F(FileListTest, OpenPathOpensEachAncestorAndSelectsTheFile) {
    std::string target = scratch.path + "/sub1/deep/x.txt";
    ASSERT_TRUE(list->openPath(target.c_str()));
    // Expecting "/tmp/" in the chain means the scratch folder has to lie somewhere under /tmp.
    for (const std::string& folder : {std::string("/"), std::string("/tmp/"), scratch.path + "/",
                                      scratch.path + "/sub1/", scratch.path + "/sub1/deep/"}) {
        int i = lineOf(folder);
        ASSERT_GE(i, 0) << folder;
        EXPECT_TRUE(list->lines[i].isOpen) << folder;
    }
    // The list scrolls to the folder that holds the file, not to the file's own line, so the file
    // appears together with its siblings.
    EXPECT_EQ(list->getI("scroll"), lineOf(scratch.path + "/sub1/deep/"));
    EXPECT_EQ(list->getSelected(), target);
    EXPECT_FALSE(list->lines[lineOf(scratch.path + "/Sub0/")].isOpen);
    // Closing a folder drops everything below it.
    int sub1 = lineOf(scratch.path + "/sub1/");
    int before = list->lineCount;
    list->closeFolder(sub1);
    // The two lines that go are sub1/deep/ and the x.txt inside it; the line of sub1 itself stays.
    EXPECT_EQ(list->lineCount, before - 2);
    EXPECT_EQ(lineOf(target), -1);
}

TEST_F(FileListTest, ClicksSelectFilesToggleFoldersAndReportPaths) {
    list->openPath((scratch.path + "/A.txt").c_str());
    int sub0 = lineOf(scratch.path + "/Sub0/");
    // Makes Sub0 the top row, so the click lands inside the widget however many entries the
    // folders above it have.
    list->putI("scroll", sub0);
    clickLine(sub0);
    EXPECT_TRUE(list->lines[sub0].isOpen);
    std::vector<ZHashTable*> q = takeQueued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_STREQ(q[0]->getS("type"), "ZUIFileList_Selected");
    // With no file name typed by the user, a clicked folder is reported as the folder plus "*".
    EXPECT_EQ(std::string(q[0]->getS("filespec")), scratch.path + "/Sub0/*");
    freeAll(q);
    // A typed name takes the place of the "*" in the next report. Its quote checks that the path
    // is escaped on its way into the message.
    list->putS("userEnteredFilename", "new's.txt");
    clickLine(sub0);
    EXPECT_FALSE(list->lines[sub0].isOpen);
    q = takeQueued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(std::string(q[0]->getS("filespec")), scratch.path + "/Sub0/new's.txt");
    freeAll(q);
    int b = lineOf(scratch.path + "/b.txt");
    // b.txt is three rows below Sub0, after sub1 and A.txt, so with this scroll the click falls at
    // h - 3.5 * rowH.
    clickLine(b);
    EXPECT_EQ(list->getSelected(), scratch.path + "/b.txt");
    dropQueued();
}

TEST_F(FileListTest, WheelAndDragScrollWithoutGoingNegative) {
    // One wheel step is five rows, as the two steps back further down show by going from 0 to 10.
    // A step forward from 3 would give -2 and is held at 0.
    list->putI("scroll", 3);
    send(list, "type=Key which=wheelforward");
    EXPECT_EQ(list->getI("scroll"), 0);
    send(list, "type=Key which=wheelbackward");
    send(list, "type=Key which=wheelbackward");
    // No path is open in this test, so the 10 here and the 13 below show that scrolling is not
    // limited by the number of lines.
    EXPECT_EQ(list->getI("scroll"), 10);
    float rowH, indent;
    list->rowMetrics(rowH, indent);
    send(list, "type=ZUIMouseClickOn dir=D which=R localY=50");
    // Dragging up by three row heights moves the list on by three rows, 10 + 3 = 13.
    send(list, "type=ZUIExclusiveMouseDrag r=1 localY=" + std::to_string(50 + 3 * rowH));
    EXPECT_EQ(list->getI("scroll"), 13);
    // Forty rows below the press point would mean 10 - 40 = -30, which is held at 0.
    send(list, "type=ZUIExclusiveMouseDrag r=1 localY=" + std::to_string(50 - 40 * rowH));
    EXPECT_EQ(list->getI("scroll"), 0);
}

TEST_F(FileListTest, OverlongPathIsRefused) {
    // 307 characters in all. The refusal must also leave the list empty, without the root or other
    // ancestors already added.
    std::string longPath = "/" + std::string(300, 'a') + "/x.txt";
    EXPECT_FALSE(list->openPath(longPath.c_str()));
    EXPECT_EQ(list->lineCount, 0);
}

// --- the picker ------------------------------------------------------------------

class FilePickerTest : public FileListTest {
  protected:
    ZUIFilePicker* picker = nullptr;
    ZUI* field = nullptr;
    void SetUp() override {
        // The base part has to run first, as it makes the list that is attached to the picker
        // below.
        FileListTest::SetUp();
        picker = (ZUIFilePicker*)ZUI::factory("picker", "ZUIFilePicker");
        list->attachTo(picker);
        field = ZUI::factory("pathField", "ZUITextEditor");
        field->attachTo(picker);
        // The picker knows its helpers by name. No widget called "title" is made here; the tests
        // look at the address on the queued message instead.
        picker->putS("textEditorZUI", "pathField");
        picker->putS("labelTextZUI", "title");
    }
    // The one queued message, taken.
    ZHashTable* only() {
        std::vector<ZHashTable*> q = takeQueued();
        // EXPECT and not ASSERT, because ASSERT works only in functions that return void. The
        // caller owns the result, and an empty queue yields a fresh message of type none so that
        // callers can go on reading it.
        EXPECT_EQ(q.size(), 1u);
        for (size_t i = 1; i < q.size(); i++) delete q[i];
        return q.empty() ? zHashTable("type=none") : q[0];
    }
};

TEST_F(FilePickerTest, FindsItsChildren) {
    EXPECT_EQ(picker->findFileList(), list);
    EXPECT_EQ(picker->findTextEditor(), field);
}

TEST_F(FilePickerTest, OkAndCancelDeliverWholePathsWithQuotes) {
    // Each path breaks a different shortcut: a lone quote, a quote followed by what would parse as
    // a further key, backslashes with one at the very end where it could swallow a closing quote,
    // and 485 characters for fixed buffers.
    const std::string paths[] = {"/tmp/it's here/a.txt", "/tmp/x' extra=1 y='/b.txt",
                                 "/tmp/back\\slash\\", "/" + std::string(480, 'p') + ".txt"};
    for (const std::string& path : paths) {
        field->putS("text", path.c_str());
        picker->putS("okMsg", "type=Chosen");
        send(picker, "type=ZUIFilePicker_OK");
        ZHashTable* m = only();
        EXPECT_EQ(std::string(m->getS("filespec", "")), path);
        EXPECT_FALSE(m->has("extra")) << path;
        delete m;
        // With okMsg gone and no cancelMsg set, the Cancel below is answered through sendMsg,
        // which marks it with cancel=1 and still carries the path.
        picker->putS("okMsg", nullptr);
        picker->putS("sendMsg", "type=Picked");
        send(picker, "type=ZUIFilePicker_Cancel");
        m = only();
        EXPECT_STREQ(m->getS("type"), "Picked");
        EXPECT_EQ(m->getI("cancel"), 1);
        EXPECT_EQ(std::string(m->getS("filespec", "")), path);
        delete m;
        // Cleared again so that the OK of the next round is answered by okMsg alone.
        picker->putS("sendMsg", nullptr);
    }
}

TEST_F(FilePickerTest, SendMsgAnswerEndsTheModalPicker) {
    picker->putS("sendMsg", "type=Picked");
    picker->modal(1);
    field->putS("text", "/tmp/a.txt");
    send(picker, "type=ZUIFilePicker_OK");
    EXPECT_EQ(ZUI::modalStackTop, 0);
    delete only();
    // sendMsg is still set, so this also shows that cancelMsg goes before it: the one message
    // queued is "Gone", and the picker stays modal until the escape key.
    picker->putS("cancelMsg", "type=Gone");
    picker->modal(1);
    send(picker, "type=ZUIFilePicker_Cancel");
    EXPECT_EQ(ZUI::modalStackTop, 1) << "a cancel message leaves the modality";
    ZHashTable* m = only();
    EXPECT_STREQ(m->getS("type"), "Gone");
    delete m;
    send(picker, "type=Key which=escape");
    EXPECT_EQ(ZUI::modalStackTop, 0);
}

TEST_F(FilePickerTest, PathTitleAndSelectionReachTheFieldEscaped) {
    std::string path = scratch.path + "/sub1/deep/x.txt";
    // A name typed earlier, which setting a whole path has to remove; otherwise it would be joined
    // to folders clicked later.
    list->putS("userEnteredFilename", "old.txt");
    ZHashTable* set = zHashTable("type=ZUIFilePicker_SetPath");
    // Stored straight into the table, so this path passes no parser and needs no quoting.
    set->putS("path", path.c_str());
    picker->handleMsg(set);
    delete set;
    EXPECT_EQ(list->getSelected(), path);
    EXPECT_FALSE(list->has("userEnteredFilename"));
    // The picker does not write to the field itself but queues a message addressed to it, so the
    // test reads that message and not the field's text.
    ZHashTable* m = only();
    EXPECT_STREQ(m->getS("type"), "ZUITextEditor_SetText");
    EXPECT_EQ(std::string(m->getS("text")), path);
    EXPECT_STREQ(m->getS("toZUI"), "pathField");
    delete m;

    // After the C++ literal is read the message holds o\'k inside quotes, which the parser turns
    // into o'k. The picker must escape it anew when it builds its own message.
    send(picker, "type=ZUIFileList_Selected filespec='/tmp/o\\'k.txt'");
    m = only();
    EXPECT_STREQ(m->getS("text"), "/tmp/o'k.txt");
    delete m;

    // The title contains what looks like another address. Pasted in without escaping, it could end
    // the value early and send the message to x.
    send(picker, "type=ZUIFilePicker_SetTitle text='Bob\\'s data toZUI=x'");
    m = only();
    EXPECT_STREQ(m->getS("type"), "ZUISet");
    EXPECT_STREQ(m->getS("val"), "Bob's data toZUI=x");
    EXPECT_STREQ(m->getS("toZUI"), "title");
    delete m;
}

TEST_F(FilePickerTest, TypedNamesFollowTheList) {
    // The part after the last slash is kept as the typed name; a path that ends in a slash has no
    // such part, so the name is removed.
    send(picker, "type=ZUIFilePickerTextChange text=/tmp/some/new.dat");
    EXPECT_STREQ(list->getS("userEnteredFilename"), "new.dat");
    send(picker, "type=ZUIFilePickerTextChange text=/tmp/some/");
    EXPECT_FALSE(list->has("userEnteredFilename"));
    std::string path = scratch.path + "/A.txt";
    send(picker, "type=ZUIFilePickerTextEnter text=" + path);
    EXPECT_EQ(list->getSelected(), path);
    EXPECT_EQ(ZUI::focusStack[0], field);
    dropQueued();
}

// --- the native panel ------------------------------------------------------------

struct PanelCase {
    // What the panel is made to answer; an empty text counts as the user cancelling.
    const char* answer;
    int isOpen;
    const char* expectType;
    int overwrite;
};

TEST_F(FilePickerTest, NativePanelAnswersThroughItsTestVariable) {
    const PanelCase cases[] = {
        {"/tmp/it's.txt", 1, "Opened", 0},
        {"/tmp/it's.txt", 0, "Opened", 1},
        {"", 1, "Cancelled", 0},
    };
    for (const PanelCase& c : cases) {
        // The last argument replaces the value of the round before. The empty answer is set, not
        // unset, since the variable has to be present to stand for a cancel.
        setenv(FILE_PANEL_ANSWER_VARIABLE, c.answer, 1);
        zuiChooseFile(nullptr, "/tmp/start.txt", c.isOpen, "type=Opened", "type=Cancelled", 0,
                      nullptr);
        ZHashTable* m = only();
        EXPECT_STREQ(m->getS("type"), c.expectType) << c.answer;
        if (*c.answer) {
            EXPECT_STREQ(m->getS("filespec"), c.answer);
            EXPECT_EQ(m->getI("osx"), 1);
            EXPECT_EQ(m->getI("overwriteExisting"), c.overwrite);
        }
        delete m;
    }
    // The environment belongs to the whole process, so a value left here would answer the panel in
    // later tests too.
    unsetenv(FILE_PANEL_ANSWER_VARIABLE);
}

}  // namespace

#include "zui_gl_fixture.h"

namespace {

class FileListGLTest : public ZuiGLTest {};

// Bytes of a captured vertex's colour as 0xRRGGBB.
int rgbOf(const Vtx& v) { return (v.r << 16) | (v.g << 8) | v.b; }

TEST_F(FileListGLTest, RowsArePrintedInTheirColours) {
    ScratchFolder scratch;
    std::filesystem::create_directory(scratch.file("folder"));
    std::ofstream(scratch.file("picked.txt")) << "x";
    std::ofstream(scratch.file("other.txt")) << "x";
    ZUI::zuiExecute("!createfont name=controls file=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf size=12\n",
                    nullptr);
    ZUIFileList* list = (ZUIFileList*)place("ZUIFileList", "files", 0, 0, 300, 200);
    list->putS("font", "controls");
    // Three pure colours with no channel in common, so a polygon's colour alone tells which kind
    // of row it came from.
    list->putS("fileListFolderColor", "0xFF0000FF");
    list->putS("fileListFileColor", "0x00FF00FF");
    list->putS("fileListSelectedColor", "0x0000FFFF");
    ASSERT_TRUE(list->openPath(scratch.file("picked.txt").c_str()));
    float rowH, indent;
    list->rowMetrics(rowH, indent);
    EXPECT_GT(rowH, 5.f) << "rows are as high as the font's text";
    // A glyph draws as one or more polygons; a polygon's colour and the height of its centre say
    // whose row it is in.
    struct Glyph {
        int rgb;
        float centreY;
    };
    std::vector<Glyph> glyphs;
    for (const GLFeedbackPrim& p : draw(list)) {
        if (p.token != GL_POLYGON_TOKEN || p.v.empty()) continue;
        std::vector<Vtx> vs = vertices({p}, GL_POLYGON_TOKEN);
        float sum = 0;
        for (const Vtx& v : vs) sum += v.y;
        glyphs.push_back({rgbOf(vs[0]), sum / (float)vs.size()});
    }
    int folder = 0, selected = 0;
    // Starts above any real height so that the first selected glyph replaces it. It ends as the
    // lowest glyph centre in the row of "picked.txt".
    float pickedRowY = 1e9f;
    for (const Glyph& g : glyphs) {
        folder += g.rgb == 0xFF0000;
        if (g.rgb == 0x0000FF) {
            selected++;
            pickedRowY = std::min(pickedRowY, g.centreY);
        }
    }
    EXPECT_GT(folder, 0);
    // "picked.txt" in the selected colour: 10 glyphs.
    ASSERT_GT(selected, 0);
    // The polygons per glyph are not known beforehand but must be equal for all glyphs. 20
    // selected polygons would mean 2 per glyph, and so 18 for the nine glyphs of "other.txt".
    ASSERT_EQ(selected % 10, 0);
    int perGlyph = selected / 10;
    // Rows run down the list in name order, so the file-coloured glyphs above "picked.txt" are
    // "other.txt"'s; the rows below hold whatever else the scratch folder's parent lists.
    int fileAbove = 0;
    // Half a row separates the neighbours: with rows 14 high and the lowest centre at 50, the
    // limit is 57, while the same glyph one row up has its centre at 64.
    for (const Glyph& g : glyphs) fileAbove += g.rgb == 0x00FF00 && g.centreY > pickedRowY + rowH / 2;
    EXPECT_EQ(fileAbove, 9 * perGlyph) << "\"other.txt\" in the file colour";
}

}  // namespace

// zglmatlight.cpp: named lights and materials and their text blocks.
#include "zglmatlight.h"

#include <GL/gl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zfilereplace.h"
#include "ztrace.h"

// Keeps two name tables of light and material records, moves the records to and from text blocks,
// and pushes them into the fixed-function GL state. saveBlocks() and loadBlocks() serve both
// kinds: a BlockKind supplies the table, the field list and the creator, and fields are reached by
// byte offset. Records made by loading are owned here, while declared ones stay with whoever
// declared them. zglLightSetup() hands out GL lights in order through zglLightCount, so a new
// round of lights has to start with zglLightReset().
ZHashTable zglLightHash(64);
ZHashTable zglMaterialHash(64);
int zglLightCount = 0;
ZGLMaterial defaultMaterial = zglMaterialDefaults();

namespace {

// One "keyword: values" line of a block and the field it holds.
struct BlockField {
    // Includes the colon, because it is compared, ignoring case, with the whole first token of a
    // line.
    const char* keyword;
    // Bytes from the start of the record, where count consecutive ints or floats begin; isInt must
    // match the member's real type.
    size_t offset;
    // At most 4, the size of the buffers in readValues().
    int count;   // values on the line
    int isInt;
};

// The order here is the order of the lines in a saved file. lightNumber has no row: it is assigned
// anew by zglLightSetup() and is not saved.
const BlockField kLightFields[] = {
    {"ambient:", offsetof(ZGLLight, ambient), 4, 0},
    {"diffuse:", offsetof(ZGLLight, diffuse), 4, 0},
    {"specular:", offsetof(ZGLLight, specular), 4, 0},
    {"pos:", offsetof(ZGLLight, pos), 4, 0},
    {"dir:", offsetof(ZGLLight, dir), 4, 0},
    {"spotDir:", offsetof(ZGLLight, spotDir), 3, 0},
    {"spotCutoff:", offsetof(ZGLLight, spotCutoff), 1, 0},
    {"spotExponent:", offsetof(ZGLLight, spotExponent), 1, 0},
    {"constantAttenuation:", offsetof(ZGLLight, constantAttenuation), 1, 0},
    {"linearAttenuation:", offsetof(ZGLLight, linearAttenuation), 1, 0},
    {"quadraticAttenuation:", offsetof(ZGLLight, quadraticAttenuation), 1, 0},
    {"active:", offsetof(ZGLLight, active), 1, 1},
};

const BlockField kMaterialFields[] = {
    {"ambient:", offsetof(ZGLMaterial, ambient), 4, 0},
    {"diffuse:", offsetof(ZGLMaterial, diffuse), 4, 0},
    {"specular:", offsetof(ZGLMaterial, specular), 4, 0},
    {"emission:", offsetof(ZGLMaterial, emission), 4, 0},
    {"shininess:", offsetof(ZGLMaterial, shininess), 1, 0},
    {"side:", offsetof(ZGLMaterial, side), 1, 1},
    {"active:", offsetof(ZGLMaterial, active), 1, 1},
};

// Everything the block reader and writer need to know about one kind of record.
struct BlockKind {
    const char* what;
    ZHashTable* registry;
    const BlockField* fields;
    int fieldCount;
    // The pointer must be the start of the record, since the field offsets are added to it.
    void* (*create)();   // a new record with the loading defaults, owned here
};

// Records made by loading live until the program ends: callers keep the
// pointers the registries hand out, so none can be freed earlier.
std::vector<std::unique_ptr<ZGLLight>> loadedLights;
std::vector<std::unique_ptr<ZGLMaterial>> loadedMaterials;

void* createLight() {
    // Growing the vector moves the unique_ptrs, not the records, so pointers already stored in the
    // registry stay valid.
    loadedLights.emplace_back(new ZGLLight(zglLightDefaults()));
    return loadedLights.back().get();
}

void* createMaterial() {
    loadedMaterials.emplace_back(new ZGLMaterial(zglMaterialDefaults()));
    return loadedMaterials.back().get();
}

const BlockKind kLights = {"light", &zglLightHash, kLightFields,
                           (int)(sizeof kLightFields / sizeof kLightFields[0]), createLight};
const BlockKind kMaterials = {"material", &zglMaterialHash, kMaterialFields,
                              (int)(sizeof kMaterialFields / sizeof kMaterialFields[0]),
                              createMaterial};

// Lines written by appendField() stay within this: the longest has a 9-character keyword and four
// values of at most 48 characters, 201 in all.
const int LINE_MAX_CHARS = 255;   // longer lines are not part of the form
const int TOKENS_MAX = 10;        // further tokens on a line are ignored

// --- writing ------------------------------------------------------------------

void appendField(std::string& out, const BlockField& f, const char* record) {
    // Room for the widest float: a blank, a sign, 39 digits, the point and 6 decimals make 48
    // characters.
    char buf[64];
    out += f.keyword;
    for (int i = 0; i < f.count; i++) {
        if (f.isInt) snprintf(buf, sizeof buf, " %d", ((const int*)(record + f.offset))[i]);
        else snprintf(buf, sizeof buf, " %f", (double)((const float*)(record + f.offset))[i]);
        out += buf;
    }
    out += '\n';
}

std::string blocksText(const BlockKind& kind) {
    std::vector<std::string> names;
    // Walks the table by slot; a slot without a key is passed over.
    for (int i = 0; i < kind.registry->size; i++)
        if (const char* k = kind.registry->getKey(i)) names.push_back(k);
    // Names equal but for case fall back to the exact comparison, so the order is fully
    // determined: "Lamp" comes before "lamp". Equal tables thus give equal text whatever their
    // slot order.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        int c = strcasecmp(a.c_str(), b.c_str());
        return c ? c < 0 : a < b;
    });
    std::string out;
    for (const std::string& name : names) {
        const char* record = (const char*)kind.registry->getp(name.c_str());
        // A name registered with a null record writes no block.
        if (!record) continue;
        out += ":" + name + "\n";
        for (int f = 0; f < kind.fieldCount; f++) appendField(out, kind.fields[f], record);
        out += "\n";
    }
    return out;
}

// Through a temporary file renamed over the old one, so a failed save keeps it.
int writeReplacing(const char* path, const std::string& text) {
    // A short write makes the callback return false, which reports the save as failed.
    return zFileWriteReplacing(path, "wt", [&](FILE* f) { return fwrite(text.data(), 1, text.size(), f) == text.size(); });
}

int saveBlocks(const BlockKind& kind, const char* path) {
    if (!path || !writeReplacing(path, blocksText(kind))) {
        trace("Cannot save the %ss to '%s': %s\n", kind.what, path ? path : "(null)", strerror(errno));
        return 0;
    }
    return 1;
}

// --- reading ------------------------------------------------------------------

// Splits in place at every blank, carriage return and line feed; consecutive
// separators give empty tokens.
int splitTokens(char* line, char** tokens) {
    // The tokens point into line, so they last only as long as its buffer. "active: 1" with its
    // line feed gives three tokens, "active:", "1" and an empty one; even an empty line gives one,
    // so tokens[0] can be read without a check.
    int n = 0;
    char* p = line;
    while (n < TOKENS_MAX) {
        tokens[n++] = p;
        p += strcspn(p, " \r\n");
        if (!*p) break;
        *p++ = 0;
    }
    return n;
}

// Converts tokens[1..count] into the field; 0 (field unchanged) when a value is
// missing or not wholly a number.
int readValues(const BlockField& f, char** tokens, int n, char* record) {
    // Only missing values are refused here; extra tokens are ignored.
    if (n < 1 + f.count) return 0;
    double values[4];
    long ints[4];
    for (int i = 0; i < f.count; i++) {
        const char* t = tokens[1 + i];
        char* end = nullptr;
        errno = 0;
        if (f.isInt) ints[i] = strtol(t, &end, 10);
        else values[i] = strtod(t, &end);
        // Catches the empty token left by a double blank, and text with a tail such as "1x", where
        // end stops at the x.
        if (!*t || *end) return 0;
        // Both tests are needed because the width of long varies: 3000000000 overflows a 32-bit
        // long and sets errno, but fits a 64-bit one and is caught by the comparison with INT_MAX.
        if (f.isInt && (errno || ints[i] < INT_MIN || ints[i] > INT_MAX)) return 0;
    }
    // Storing is a second pass so that a bad third value cannot leave the first two already
    // changed.
    for (int i = 0; i < f.count; i++) {
        if (f.isInt) ((int*)(record + f.offset))[i] = (int)ints[i];
        else ((float*)(record + f.offset))[i] = (float)values[i];
    }
    return 1;
}

// Reads one line of at most LINE_MAX_CHARS; 0 at the end of the file. A longer
// line is consumed whole and reported through *tooLong.
int readLine(FILE* f, char* buf, int size, int* tooLong) {
    *tooLong = 0;
    if (!fgets(buf, size, f)) return 0;
    // A last line without a line feed is still accepted, because fgets() then stops at the end of
    // the file and feof() is set.
    if (!strchr(buf, '\n') && !feof(f)) {
        *tooLong = 1;
        int c;
        // Eating the rest keeps its tail from being read as a new line and keeps the line numbers
        // in the messages right.
        while ((c = fgetc(f)) != EOF && c != '\n') {
        }
    }
    return 1;
}

// record is the block currently open and carries over from line to line, which is why it is passed
// by reference.
void loadLine(const BlockKind& kind, const char* path, int lineNo, char* line, char*& record) {
    char* tokens[TOKENS_MAX];
    int n = splitTokens(line, tokens);
    if (tokens[0][0] == ':') {
        const char* name = tokens[0] + 1;
        if (!*name) {
            trace("%s:%d: %s block without a name; its lines are skipped\n", path, lineNo, kind.what);
            // Closes the previous block; otherwise the fields that follow would overwrite that
            // record.
            record = nullptr;
            return;
        }
        // A known name is updated in place, so pointers fetched earlier see the loaded values, and
        // fields absent from the file keep theirs.
        record = (char*)kind.registry->getp(name);
        if (!record) {
            record = (char*)kind.create();
            kind.registry->putP(name, record);
        }
        return;
    }
    for (int i = 0; i < kind.fieldCount; i++) {
        const BlockField& f = kind.fields[i];
        // Blank lines and unknown keywords match no row and fall out of the loop without a
        // message.
        if (strcasecmp(tokens[0], f.keyword)) continue;
        if (!record) trace("%s:%d: '%s' outside a named %s block; skipped\n", path, lineNo, f.keyword, kind.what);
        else if (!readValues(f, tokens, n, record))
            trace("%s:%d: '%s' needs %d %s value(s); line skipped\n", path, lineNo, f.keyword, f.count,
                  f.isInt ? "integer" : "number");
        return;
    }
}

int loadBlocks(const BlockKind& kind, const char* path) {
    FILE* f = path ? fopen(path, "rt") : nullptr;
    if (!f) return 0;
    // 255 characters, the line feed and the closing zero: 257 bytes.
    char line[LINE_MAX_CHARS + 2];
    char* record = nullptr;
    int tooLong = 0;
    for (int lineNo = 1; readLine(f, line, sizeof line, &tooLong); lineNo++) {
        if (tooLong) {
            trace("%s:%d: line longer than %d characters; skipped\n", path, lineNo, LINE_MAX_CHARS);
            continue;
        }
        loadLine(kind, path, lineNo, line, record);
    }
    // The error flag has to be read before fclose() ends the stream.
    int ok = !ferror(f);
    fclose(f);
    if (!ok) trace("%s: read error; the %ss read so far are kept\n", path, kind.what);
    return ok;
}

GLint maxLights() {
    // 8 is the least number of lights fixed-function GL guarantees, and it also stands if the
    // query stores nothing.
    GLint n = 8;
    glGetIntegerv(GL_MAX_LIGHTS, &n);
    return n < 8 ? 8 : n;
}

void setColour(float* c, float r, float g, float b, float a) {
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

ZGLLight zglLightDefaults() {
    // The braces zero the members not set below, among them the linear and quadratic attenuation,
    // so the light does not fade with distance.
    ZGLLight l{};
    setColour(l.ambient, 0, 0, 0, 1);
    setColour(l.diffuse, 0, 0, 0, 1);
    setColour(l.specular, 0, 0, 0, 1);
    setColour(l.pos, 0, 0, 1, 0);
    setColour(l.dir, 0, 0, 1, 0);
    l.spotDir[2] = -1;
    l.spotExponent = 0;
    l.spotCutoff = 180;
    l.constantAttenuation = 1;
    l.active = 0;
    l.lightNumber = GL_LIGHT0;
    return l;
}

ZGLMaterial zglMaterialDefaults() {
    ZGLMaterial m{};
    setColour(m.ambient, 0.2f, 0.2f, 0.2f, 1);
    setColour(m.diffuse, 0.8f, 0.8f, 0.8f, 1);
    setColour(m.specular, 0, 0, 0, 1);
    setColour(m.emission, 0, 0, 0, 1);
    m.shininess = 0;
    m.side = GL_FRONT_AND_BACK;
    m.active = 0;
    return m;
}

void ZGLLight::setGL() {
    // An inactive light leaves the GL state as it was; it does not switch its GL light off.
    if (!active) return;
    // A directional light without a spot takes its direction from dir.
    const float* position = (pos[3] == 0 && spotCutoff == 180) ? dir : pos;
    GLenum n = (GLenum)lightNumber;
    // GL transforms the position by the modelview matrix current at this call, and the spot
    // direction below likewise, so the view must be set first.
    glLightfv(n, GL_POSITION, position);
    glLightfv(n, GL_AMBIENT, ambient);
    glLightfv(n, GL_DIFFUSE, diffuse);
    glLightfv(n, GL_SPECULAR, specular);
    glLightf(n, GL_CONSTANT_ATTENUATION, constantAttenuation);
    glLightf(n, GL_LINEAR_ATTENUATION, linearAttenuation);
    glLightf(n, GL_QUADRATIC_ATTENUATION, quadraticAttenuation);
    glLightfv(n, GL_SPOT_DIRECTION, spotDir);
    glLightf(n, GL_SPOT_EXPONENT, spotExponent);
    glLightf(n, GL_SPOT_CUTOFF, spotCutoff);
}

void ZGLLight::setLightNumber(int n) { lightNumber = GL_LIGHT0 + n; }

void ZGLMaterial::setGL() {
    if (!active) return;
    // side goes to GL unchanged, so it must hold a valid face enum, also when it was read from a
    // file.
    GLenum face = (GLenum)side;
    glMaterialfv(face, GL_AMBIENT, ambient);
    glMaterialfv(face, GL_DIFFUSE, diffuse);
    glMaterialfv(face, GL_SPECULAR, specular);
    glMaterialfv(face, GL_EMISSION, emission);
    glMaterialf(face, GL_SHININESS, shininess);
}

// ---------------------------------------------------------------------------
// Lights
// ---------------------------------------------------------------------------

void zglLightDeclare(const char* name, ZGLLight* light) { zglLightHash.putP(name, light); }

ZGLLight* zglLightFetch(const char* name) { return name ? (ZGLLight*)zglLightHash.getp(name) : nullptr; }

ZGLLight* zglLightSetup(const char* name) {
    ZGLLight* light = zglLightFetch(name);
    // An inactive light is returned but takes no GL light, so a non-null result does not mean that
    // it shines.
    if (!light || !light->active) return light;
    if (zglLightCount >= maxLights()) {
        trace("zglLightSetup: no GL light left for '%s' (%d in use)\n", name, zglLightCount);
        return nullptr;
    }
    glEnable(GL_LIGHTING);
    // The number has to be set before glEnable() and setGL(), which both use it. With two lights
    // bound, the next gets GL_LIGHT0 + 2 and the count becomes 3; setting up the same light twice
    // takes two numbers.
    light->setLightNumber(zglLightCount++);
    glEnable((GLenum)light->lightNumber);
    light->setGL();
    return light;
}

void zglLightReset() {
    zglLightCount = 0;
    // Covers the whole range, not just the lights counted; GL_LIGHTING itself stays enabled.
    for (GLint i = 0, n = maxLights(); i < n; i++) glDisable((GLenum)(GL_LIGHT0 + i));
}

int zglLightSaveAll(const char* path) { return saveBlocks(kLights, path); }
int zglLightLoad(const char* path) { return loadBlocks(kLights, path); }

// ---------------------------------------------------------------------------
// Materials
// ---------------------------------------------------------------------------

void zglMaterialDeclare(const char* name, ZGLMaterial* material) { zglMaterialHash.putP(name, material); }

ZGLMaterial* zglMaterialFetch(const char* name) {
    return name ? (ZGLMaterial*)zglMaterialHash.getp(name) : nullptr;
}

void zglMaterialSetup(const char* name) {
    ZGLMaterial* m = zglMaterialFetch(name);
    // A null name, an undeclared one and an inactive material all end in the default, so colours
    // from an earlier material do not linger.
    if (m && m->active) {
        m->setGL();
        return;
    }
    zglMaterialReset();
}

void zglMaterialReset() {
    // The defaults start inactive, and setGL() would return at once without this.
    defaultMaterial.active = 1;
    defaultMaterial.setGL();
}

int zglMaterialSaveAll(const char* path) { return saveBlocks(kMaterials, path); }
int zglMaterialLoad(const char* path) { return loadBlocks(kMaterials, path); }

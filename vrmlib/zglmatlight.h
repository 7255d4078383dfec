// zglmatlight.h: named OpenGL fixed-function lights and materials: plain records
// declared under names in two registries, applied to the GL state by name, and
// saved to or loaded from text files of named blocks.
//
// Sections:
//   Records    - ZGLLight, ZGLMaterial
//   Registries - the two name tables, the bound-light count, the default material
//   Lights     - declare, fetch, set up, reset, save, load
//   Materials  - the same for materials
//
// File form: per record a line ":" + name, one "keyword: values" line per field
// ("%f" and "%d"), then an empty line; records sorted by name ignoring case.
// Main thread only, with a current GL context for the set-up calls.
#pragma once

#include "zhashtable.h"

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// One GL light.
struct ZGLLight {
    float ambient[4];
    float diffuse[4];
    float specular[4];
    float pos[4];           // position of a positional light (w = 1)
    float dir[4];           // used instead of pos when pos.w is 0 and there is no spot
    float spotDir[3];
    float spotExponent;
    float spotCutoff;       // degrees; 180: no spot
    float constantAttenuation, linearAttenuation, quadraticAttenuation;
    int active;             // applied only when non-zero
    int lightNumber;        // GL_LIGHT0 + n

    // Applies the light to lightNumber when active.
    void setGL();
    void setLightNumber(int n);
};

// One GL material.
struct ZGLMaterial {
    float ambient[4];
    float diffuse[4];
    float specular[4];
    float emission[4];
    float shininess;
    int side;               // GL face enum
    int active;             // applied only when non-zero

    // Applies the material to its faces when active.
    void setGL();
};

// The defaults of a light created by loading (inactive, bound to GL_LIGHT0).
ZGLLight zglLightDefaults();
// The defaults of a material created by loading, also those of defaultMaterial.
ZGLMaterial zglMaterialDefaults();

// ---------------------------------------------------------------------------
// Registries
// ---------------------------------------------------------------------------

// Name -> record pointer; the tables do not own the records.
extern ZHashTable zglLightHash;
extern ZHashTable zglMaterialHash;
// Lights bound since the last reset.
extern int zglLightCount;
// Applied whenever no usable named material is given.
extern ZGLMaterial defaultMaterial;

// ---------------------------------------------------------------------------
// Lights
// ---------------------------------------------------------------------------

void zglLightDeclare(const char* name, ZGLLight* light);
ZGLLight* zglLightFetch(const char* name);
// Binds an active declared light to the next GL light and applies it. Returns the
// light; null for an undeclared one or when every GL light is taken (traced). An
// inactive or undeclared light changes nothing.
ZGLLight* zglLightSetup(const char* name);
// Count 0 and every GL light disabled.
void zglLightReset();
// Writes every declared light; 1, or 0 when the file cannot be written (the
// previous file stays).
int zglLightSaveAll(const char* path);
// Reads lights into the registry, updating existing records field by field and
// creating the others (owned by this module). 0 when the file cannot be opened;
// malformed lines are traced with file and line and skipped.
int zglLightLoad(const char* path);

// ---------------------------------------------------------------------------
// Materials
// ---------------------------------------------------------------------------

void zglMaterialDeclare(const char* name, ZGLMaterial* material);
ZGLMaterial* zglMaterialFetch(const char* name);
// Applies the named material when declared and active, else the default material.
void zglMaterialSetup(const char* name);
void zglMaterialReset();
int zglMaterialSaveAll(const char* path);
int zglMaterialLoad(const char* path);

// kin_data.h: ProjectData, the data repository of a project.
//
// For now an empty repository; the repository's own issue fills it with traces and
// collections.
#pragma once

// The measured and derived traces of a project and their collections.
class ProjectData {
  public:
    ProjectData() {}
};

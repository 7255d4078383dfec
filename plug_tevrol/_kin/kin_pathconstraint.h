// kin_pathconstraint.h: PathConstraints, the reaction-path constraints of a model.
//
// For now an empty constraint set; the path constraints' own issue parses and holds them.
#pragma once

// The reaction paths whose equilibrium products constrain a fit.
class PathConstraints {
  public:
    PathConstraints() {}
};

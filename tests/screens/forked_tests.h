// forked_tests.h: the screen test programs' way of running their tests. The frame starts
// once per process and leaves process-wide state behind, so each test must start from a
// fresh program. Starting a sanitized program (loading it, the sanitizers' set-up) costs
// about a second of processor time, so the program starts once and forks one child per
// selected test, one after another. A child is the program as it was before any test,
// runs its one test in a working folder of its own, and ends; the parent names the tests
// whose child failed and fails with them. (Opening a hidden window in the parent, so that
// the children find the renderer's libraries loaded, cost more than it saved.)
// A program whose filter selects one test runs it in the process itself, as a death-test
// child, a listing and a sharded run do.
#pragma once

#include <string>
#include <vector>

// Whether fullName ("Suite.Test") matches a test filter: ':'-separated patterns, '*' any
// text and '?' any one character, patterns after the first '-' excluding; an empty
// pattern list before a '-' stands for every test.
bool testFilterMatches(const std::string& filter, const std::string& fullName);
// The full names of the registered tests that filter selects, in the order they are
// registered; tests whose suite or name starts with "DISABLED_" only when alsoDisabled.
std::vector<std::string> selectedTests(const std::string& filter, bool alsoDisabled);
// The tests selected on the command line, each in a child of its own; after
// InitGoogleTest. The exit status: 0 when every child passed, else 1.
int runEachTestForked();

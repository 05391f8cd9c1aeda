// The preview suites; each returns the number of failed test functions.
#pragma once

int RunPreviewRowsTests(int argc, char** argv);
int RunPreviewPaneTests(int argc, char** argv);

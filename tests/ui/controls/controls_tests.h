// The suites of ui_controls_tests; main.cc runs each in turn. Each returns QTest::qExec's
// result for its test class.
#pragma once

int RunFileTreeTests(int argc, char** argv);
int RunButtonGifTests(int argc, char** argv);
int RunLabelExTests(int argc, char** argv);
int RunWndShadowTests(int argc, char** argv);

// The suites of ui_pages_tests; main.cc runs each in turn. Each returns QTest::qExec's result
// for its test class.
#pragma once

int RunIosDeviceTests(int argc, char** argv);
int RunItunesBackupTests(int argc, char** argv);
int RunPageViewTests(int argc, char** argv);

// Stands in for a test program the Windows build leaves out (cmake/windows/excluded_tests.cmake).
int main() { return 0; }

// The target that owns the tests' shared precompiled header (TestPch.h);
// every test executable reuses it. It runs nothing.
int main() { return 0; }

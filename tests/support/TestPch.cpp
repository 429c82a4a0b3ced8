// The target that owns the tests' shared precompiled header (TestPch.h);
// every test executable reuses it.

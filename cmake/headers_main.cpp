// The program that carries the tests' precompiled headers (cmake/Gornbrim.cmake); it does nothing.
int main() { return 0; }

// A loadable library without the interface layer's entry point, for the loader's tests.
extern "C" __attribute__((visibility("default"))) int gb_test_not_the_entry() { return 0; }

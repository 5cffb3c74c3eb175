// A module that loads but exports no DllGetClassObject.
extern "C" __attribute__((visibility("default"))) int NotAFilterModule() { return 7; }

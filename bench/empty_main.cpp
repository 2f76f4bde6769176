// empty_main: what starting and ending a C++ process costs here, linked like
// the sensor (C++ runtime included), doing nothing.
int main() { return 0; }

// The floor of qwfx's start-up: a program that loads the libraries qwfx
// loads at every start (the host libraries, libsndfile and what it brings,
// the C++ library) and does nothing else. bench/run.sh times it beside qwfx and SoX.
int main() { return 0; }

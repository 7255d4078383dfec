// An empty program: linked with every object of one vrmlib layer, it proves at build
// time that the layer needs nothing from the layers above it.
int main() { return 0; }

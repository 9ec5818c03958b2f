// A static program that does nothing: the floor a default run is held to.
int main() { return 0; }

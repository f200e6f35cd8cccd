// Process entry: error system first, then the chat's MAIN.
int main() { return 0; }

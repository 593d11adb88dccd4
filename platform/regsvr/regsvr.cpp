// regsvr [-u] LIBRARY: registers or unregisters an in-process server.
int main() { return 1; }

#include <iostream>
int main() { std::cout << "xbeval\n"; }

// Prints the object state after the shared operations, done by the local player or applied as a peer's
// commands, as bytes; the two dumps must be equal. Usage: object_operation_probe local|remote
#include <cstdio>
#include <iostream>
#include <string_view>

#include "object_world_support.hpp"

int main(int argc, char **argv)
{
	using namespace morvellian;
	if (argc != 2 || (std::string_view(argv[1]) != "local" && std::string_view(argv[1]) != "remote")) {
		std::fputs("usage: object_operation_probe local|remote\n", stderr);
		return 2;
	}
	test::ObjectWorld world;
	std::cout << test::RunSharedOperations(world, std::string_view(argv[1]) == "local");
	return 0;
}

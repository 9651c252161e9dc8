#include "app/run.hpp"

int main() { return morva::run(); }

// Placeholder until the compiled module lands.

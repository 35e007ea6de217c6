// Shared set-up for every suite.
export {};

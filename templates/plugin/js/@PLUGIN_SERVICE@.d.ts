// The "@PLUGIN_SERVICE@" plug-in's script module.

/** Answers "Hello, <name>!"; rejects with a VelloraError when the name is empty. */
export function hello(name: string): Promise<string>;

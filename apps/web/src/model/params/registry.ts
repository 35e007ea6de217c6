/** A keyed store of definitions; lookups of unknown keys fail with "Unknown {entity}: {key}". */
export class DefinitionRegistry<TKey extends string, TDefinition> {
  private readonly definitions = new Map<TKey, TDefinition>();

  constructor(readonly entityName: string) {}

  register({ key, definition }: { key: TKey; definition: TDefinition }): void {
    this.definitions.set(key, definition);
  }

  has(key: TKey): boolean {
    return this.definitions.has(key);
  }

  get(key: TKey): TDefinition {
    const definition = this.definitions.get(key);
    if (definition === undefined) throw new Error(`Unknown ${this.entityName}: ${key}`);
    return definition;
  }

  getAll(): TDefinition[] {
    return [...this.definitions.values()];
  }
}

/** Class names shared by the dropdown and context menus. */
export const menuContentClass =
  'z-[260] min-w-[8rem] overflow-hidden rounded-md border bg-popover p-1 text-popover-foreground shadow-md';

export const menuItemClass =
  'relative flex cursor-default items-center gap-2 rounded-sm px-2 py-1.5 text-sm outline-none select-none data-[disabled]:pointer-events-none data-[disabled]:opacity-50 data-[highlighted]:bg-popover-hover data-[variant=destructive]:text-destructive [&_svg]:size-4 [&_svg]:shrink-0';

'use client';

import { useCallback, useRef, useState, type ChangeEvent, type DragEvent } from 'react';

/** Whether a drag carries files from the desktop (drags started inside the editor do not). */
export function isDesktopFileDrag(dataTransfer: DataTransfer | null): boolean {
  return !!dataTransfer && Array.from(dataTransfer.types).includes('Files');
}

/** Picks the files a drop or a file input gives: all of them, or only the first. */
export function pickFiles(files: FileList | ReadonlyArray<File> | null, multiple: boolean): File[] {
  const list = files ? Array.from(files) : [];
  return multiple ? list : list.slice(0, 1);
}

/** The hidden file input and drag tracking of the assets panel. */
export function useFileUpload({
  accept = '*',
  multiple = false,
  onFiles,
}: {
  accept?: string;
  multiple?: boolean;
  onFiles: (files: File[]) => void;
}) {
  const inputRef = useRef<HTMLInputElement | null>(null);
  const depth = useRef(0);
  const [isDragOver, setIsDragOver] = useState(false);

  const openFilePicker = useCallback(() => {
    const input = inputRef.current;
    if (!input) return;
    input.accept = accept;
    input.multiple = multiple;
    input.click();
  }, [accept, multiple]);

  const onChange = useCallback(
    (event: ChangeEvent<HTMLInputElement>) => {
      const files = pickFiles(event.target.files, true);
      event.target.value = '';
      if (files.length > 0) onFiles(files);
    },
    [onFiles],
  );

  const dragProps = {
    onDragEnter: (event: DragEvent) => {
      if (!isDesktopFileDrag(event.dataTransfer)) return;
      event.preventDefault();
      depth.current += 1;
      setIsDragOver(true);
    },
    onDragOver: (event: DragEvent) => {
      if (isDesktopFileDrag(event.dataTransfer)) event.preventDefault();
    },
    onDragLeave: (event: DragEvent) => {
      if (!isDesktopFileDrag(event.dataTransfer)) return;
      depth.current = Math.max(0, depth.current - 1);
      if (depth.current === 0) setIsDragOver(false);
    },
    onDrop: (event: DragEvent) => {
      if (!isDesktopFileDrag(event.dataTransfer)) return;
      event.preventDefault();
      depth.current = 0;
      setIsDragOver(false);
      const files = pickFiles(event.dataTransfer.files, multiple);
      if (files.length > 0) onFiles(files);
    },
  };

  return {
    isDragOver,
    openFilePicker,
    fileInputProps: { ref: inputRef, type: 'file' as const, hidden: true, accept, multiple, onChange },
    dragProps,
  };
}

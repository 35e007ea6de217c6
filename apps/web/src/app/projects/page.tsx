export default function ProjectsPage() {
  return (
    <main className="flex min-h-full flex-col gap-4 p-8" data-page="projects">
      <h1 className="text-2xl font-semibold">项目</h1>
    </main>
  );
}

// The job-list redraw timings, run inside the page (headless Chromium with
// the fake shell, or the real window's web view): an expression whose value
// is an async function of { rows, runs }, evaluated by page_bench.mjs and
// page_bench_window.mjs. Each sample times the poll's drawing (the list and
// the overall bar) with the style and layout it causes, forced at the end.
(async function redrawBench({ rows, runs }) {
  app.refreshJobs = async () => {}; // the page's own polls stay out of the way
  const statuses = ['Pending', 'Running', 'Paused', 'Completed', 'Failed', 'Cancelled'];
  const makeJobs = (shift, step) => Array.from({ length: rows }, (_, i) => {
    const status = statuses[(i + shift) % statuses.length];
    return {
      job_id: `0000aaaa-bbbb-4ccc-8ddd-${i.toString(16).padStart(12, '0')}`,
      file_name: `movie-${i}.swf`, file_size: 1000 + i * 37, width: 550, height: 400, fps: 24,
      status, progress: (i + step) % 100, current_frame: 0, total_frames: 100 + i,
      error: status === 'Failed' ? 'Encoder error: broken pipe' : null,
      output_path: status === 'Completed' ? `/out/movie-${i}.mp4` : null,
      compat_score: i % 101, is_convertible: i % 7 !== 0, content_type: 'Timeline Animation', compat_summary: 'ok',
    };
  });
  // A poll's answer: fresh records, as the back end sends them.
  const copy = (list) => JSON.parse(JSON.stringify(list));
  const base = makeJobs(0, 0);
  // Only the Running rows' progress moved (one row in six).
  const moved = base.map((job) => (job.status === 'Running' ? { ...job, progress: job.progress + 1 } : job));
  const shifted = makeJobs(1, 0);
  const box = document.getElementById('file-list-container');

  const draw = () => {
    app.renderJobList();
    app.updateOverallProgress();
  };
  const measure = (name, count, prepare) => {
    const total = [];
    const script = [];
    for (let i = 0; i < count; i += 1) {
      prepare(i);
      void document.body.offsetHeight;
      const t0 = performance.now();
      draw();
      const t1 = performance.now();
      void document.body.offsetHeight;
      const t2 = performance.now();
      total.push(t2 - t0);
      script.push(t1 - t0);
    }
    const median = (s) => s.slice().sort((a, b) => a - b)[Math.floor(s.length / 2)];
    return { name, median: median(total), worst: Math.max(...total), script: median(script), runs: count };
  };

  app.jobs = copy(base);
  app.selectedJobId = null;
  draw();
  void document.body.offsetHeight;
  box.scrollTop = 8000;
  const scrollBefore = box.scrollTop;
  const results = [];
  results.push(measure('poll, nothing changed', runs, () => { app.jobs = copy(base); }));
  results.push(measure('poll, the Running rows\' progress moved (1 row in 6)', runs, (i) => {
    app.jobs = copy(i % 2 ? base : moved);
  }));
  results.push(measure('selection moved to another row', runs, (i) => {
    app.selectedJobId = base[(i * 37) % rows].job_id;
  }));
  results.push(measure('every row changed (status of each row moved on)', runs, (i) => {
    app.jobs = copy(i % 2 ? base : shifted);
  }));
  const scrollKept = box.scrollTop === scrollBefore;
  results.push(measure('first drawing, from an empty list', Math.max(5, Math.floor(runs / 3)), () => {
    app.jobs = [];
    draw();
    void document.body.offsetHeight;
    app.jobs = copy(base);
  }));
  return { results, scrollKept, scrollTop: scrollBefore, width: box.clientWidth };
})

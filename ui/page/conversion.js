// Conversion and progress: starting, pausing, resuming, cancelling and
// removing jobs with the settings of the panel, and the overall progress bar.

import { shellCall } from './shell.js';
import { isValidJobId, isNumber, byId } from './helpers.js';

const ACTIVE_STATUSES = ['Running', 'Paused'];

export class Handlers {
  updateOverallProgress() {
    const total = this.jobs.length;
    let completed = 0;
    let running = 0;
    let failed = 0;
    let progressSum = 0;
    this.jobs.forEach((job) => {
      const status = job ? job.status : undefined;
      if (status === 'Completed') completed += 1;
      else if (status === 'Running') running += 1;
      else if (status === 'Failed') failed += 1;
      progressSum += job && isNumber(job.progress) ? job.progress : 0;
    });

    let percent;
    let text;
    if (total === 0) {
      percent = 0;
      text = i18n.t('overall.ready');
    } else if (running > 0) {
      percent = Math.round(progressSum / total);
      text = i18n.t('overall.converting', { completed, total });
    } else if (failed > 0) {
      percent = 100;
      text = i18n.t('overall.completedFailed', { completed, failed });
    } else if (completed === total) {
      percent = 100;
      text = i18n.t('overall.allSuccess', { total });
    } else {
      percent = Math.round((completed / total) * 100);
      text = i18n.t('overall.partialCompleted', { completed, total });
    }

    const status = byId('overall-status');
    const percentLabel = byId('overall-percent');
    const fill = byId('overall-progress-fill');
    if (status) status.textContent = text;
    if (percentLabel) percentLabel.textContent = percent > 0 ? percent + '%' : '';
    if (fill) fill.style.width = percent + '%';
  }

  getTargetJobIds() {
    if (this.checkedJobs.size > 0) return Array.from(this.checkedJobs);
    return this.selectedJobId ? [this.selectedJobId] : [];
  }

  getJobsWithStatus(statuses) {
    return this.getTargetJobIds().filter((id) => {
      const job = this.jobs.find((j) => j && j.job_id === id);
      return !!job && statuses.includes(job.status);
    });
  }

  async sendJobSettings(jobId) {
    try {
      await shellCall('update_job_settings', { jobId, settings: this.getSettingsForJob(jobId) });
    } catch (err) {
      console.error('Failed to update settings for ' + jobId + ':', err);
    }
  }

  async startSelected() {
    if (this.checkedJobs.size === 0) return;
    const ids = Array.from(this.checkedJobs);
    for (const id of ids) await this.sendJobSettings(id);
    try {
      await shellCall('start_jobs', { jobIds: ids });
    } catch (err) {
      console.error('Failed to start jobs:', err);
      return;
    }
    this.refreshJobs();
  }

  async startAll() {
    for (const job of this.jobs.slice()) {
      if (!job || !isValidJobId(job.job_id) || ACTIVE_STATUSES.includes(job.status)) continue;
      this.checkedJobs.add(job.job_id);
      await this.sendJobSettings(job.job_id);
    }
    try {
      await shellCall('start_all_jobs');
    } catch (err) {
      console.error('Failed to start jobs:', err);
      return;
    }
    this.refreshJobs();
  }

  // Pause, Resume and Cancel: one command per targeted job, stopping at the
  // first failure.
  async actOnJobs(statuses, command, failureText) {
    const ids = this.getJobsWithStatus(statuses);
    if (ids.length === 0) return;
    try {
      for (const id of ids) await shellCall(command, { jobId: id });
    } catch (err) {
      console.error(failureText, err);
      return;
    }
    this.refreshJobs();
  }

  async pauseSelected() {
    await this.actOnJobs(['Running'], 'pause_job', 'Failed to pause:');
  }

  async resumeSelected() {
    await this.actOnJobs(['Paused'], 'resume_job', 'Failed to resume:');
  }

  async cancelSelected() {
    await this.actOnJobs(ACTIVE_STATUSES, 'cancel_job', 'Failed to cancel:');
  }

  async removeSelected() {
    const ids = this.getTargetJobIds();
    if (ids.length === 0) return;
    const selectedRemoved = ids.includes(this.selectedJobId);
    try {
      for (const id of ids) {
        await shellCall('remove_job', { jobId: id });
        this.checkedJobs.delete(id);
      }
    } catch (err) {
      console.error('Failed to remove job:', err);
      return;
    }
    if (selectedRemoved) this.selectedJobId = null;
    await this.refreshJobs();
    if (this.selectedJobId === null && this.jobs.length > 0) {
      const first = this.jobs[0];
      await this.selectJob(first ? first.job_id : undefined);
    } else if (this.selectedJobId === null) {
      this.updateFrameRangeLimits(0, { resetValues: true });
      this.resetPreview();
    } else {
      this.renderJobList();
    }
  }

  async clearAll() {
    try {
      await shellCall('clear_all_jobs');
    } catch (err) {
      console.error('Failed to clear:', err);
      return;
    }
    this.checkedJobs = new Set();
    this.selectedJobId = null;
    this.updateFrameRangeLimits(0, { resetValues: true });
    this.resetPreview();
    this.refreshJobs();
  }
}

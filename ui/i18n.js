// Text tables of the page (English and Chinese, same keys in the same order),
// the content-type label map, and the page-global translation object `i18n`.
// Loaded as a plain script before the page's modules (app.js and page/), which
// use these names; texts are plain text, never markup.

const I18N_STRINGS = {
  en: {
    'app.title': 'Mirel SWF to Video Converter',

    'menu.file': 'File',
    'menu.convert': 'Convert',
    'menu.tools': 'Tools',
    'menu.settings': 'Settings',
    'menu.help': 'Help',
    'menu.file.addFiles': 'Add SWF Files...',
    'menu.file.addFolder': 'Add Folder...',
    'menu.file.addUrl': 'Add from URL...',
    'menu.file.removeSelected': 'Remove Selected',
    'menu.file.clearAll': 'Clear All',
    'menu.file.exit': 'Exit',
    'menu.convert.convertAll': 'Convert All',
    'menu.convert.pause': 'Pause',
    'menu.convert.resume': 'Resume',
    'menu.convert.cancel': 'Cancel',
    'menu.tools.openOutputFolder': 'Open Output Folder',
    'menu.settings.preferences': 'Preferences...',
    'menu.settings.theme': 'Theme',
    'menu.settings.themeDark': 'Dark',
    'menu.settings.themeLight': 'Light',
    'menu.help.userGuide': 'User Guide',
    'menu.help.visitWebsite': 'Visit Website',
    'menu.help.about': 'About',
    'menu.help.language': 'Language',
    'menu.help.langEn': 'English',
    'menu.help.langZh': '中文',

    'toolbar.add': 'Add Files',
    'toolbar.remove': 'Remove',
    'toolbar.clear': 'Clear All',
    'toolbar.convertAll': 'Convert All',
    'toolbar.theme': 'Theme',
    'toolbar.settings': 'Settings',
    'toolbar.addTitle': 'Add SWF Files',
    'toolbar.removeTitle': 'Remove Selected',
    'toolbar.clearTitle': 'Clear All',
    'toolbar.convertAllTitle': 'Convert All',
    'toolbar.themeTitle': 'Toggle Light/Dark Theme',
    'toolbar.settingsTitle': 'Settings',

    'panel.fileList': 'File List',
    'panel.preview': 'Preview',
    'panel.outputSettings': 'Output Settings',

    'table.fileName': 'File Name',
    'table.size': 'Size',
    'table.dimensions': 'Dimensions',
    'table.frames': 'Frames',
    'table.fps': 'FPS',
    'table.compat': 'Compat',
    'table.status': 'Status',
    'table.progress': 'Progress',

    'fileCount.zero': '0 files',
    'fileCount.one': '{count} file',
    'fileCount.many': '{count} files',

    'empty.dragDrop': 'Drag & Drop SWF Files Here',
    'empty.formats': 'SWF · Flash movies',
    'empty.formatsHint': 'Or click Add Files to begin',

    'overall.ready': 'Ready',
    'overall.converting': 'Converting... {completed}/{total} completed',
    'overall.completedFailed': '{completed} completed, {failed} failed',
    'overall.allSuccess': 'All {total} files converted successfully',
    'overall.partialCompleted': '{completed}/{total} completed',

    'preview.selectFile': 'Select a file to preview',
    'preview.loading': 'Loading preview...',
    'preview.first': 'First frame',
    'preview.prev': 'Previous frame',
    'preview.play': 'Play',
    'preview.pause': 'Pause',
    'preview.position': 'Preview position',
    'preview.mute': 'Mute preview audio',
    'preview.unmute': 'Enable preview audio',
    'preview.next': 'Next frame',
    'preview.last': 'Last frame',
    'preview.cropHint': 'Drag on preview to set crop',

    'settings.format': 'Format:',
    'settings.resolution': 'Resolution:',
    'settings.quality': 'Quality:',
    'settings.fps': 'FPS:',
    'settings.frameRange': 'Frame Range:',
    'settings.frameTo': 'to',
    'settings.preset': 'Preset:',
    'settings.exportAudio': 'Export Audio:',
    'settings.exportAudioSidecar': 'Also save MP3 track',
    'settings.background': 'Background:',
    'settings.backgroundEnable': 'Fill color',
    'settings.crop': 'Crop:',
    'settings.cropEnable': 'Enable',
    'settings.textWatermark': 'Text Mark:',
    'settings.textWatermarkPlaceholder': 'Optional text...',
    'settings.textSize': 'Text Size:',
    'settings.textColor': 'Color:',
    'settings.textOutlineColor': 'Outline:',
    'settings.watermark': 'Watermark:',
    'settings.watermarkSelect': 'Select Image...',
    'settings.watermarkClear': 'Clear',
    'settings.position': 'Position:',
    'settings.opacity': 'Opacity:',
    'settings.size': 'Size:',
    'settings.tab.basic': 'Basic',
    'settings.tab.advanced': 'Advanced',
    'settings.basicTitle': 'Basic Settings',
    'settings.qualityTitle': 'Quality Settings',
    'settings.advancedTitle': 'Advanced Settings',
    'settings.outputFolder': 'Output Folder:',
    'settings.browse': 'Browse...',
    'settings.startConvert': 'Convert Now',

    'crop.x': 'X',
    'crop.y': 'Y',
    'crop.w': 'W',
    'crop.h': 'H',

    'format.mp4': 'MP4 (H.264)',
    'format.avi': 'AVI (MPEG-4)',
    'format.avi_alpha': 'AVI with Alpha (RGBA)',
    'format.mov': 'MOV (ProRes)',
    'format.flv': 'FLV',
    'format.wmv': 'WMV',
    'format.mkv': 'MKV (VP9)',
    'format.gif': 'Animated GIF',
    'format.png_seq': 'PNG Sequence',
    'format.bmp_seq': 'BMP Sequence',
    'format.jpg_seq': 'JPG Sequence',
    'format.tiff_seq': 'TIFF Sequence',
    'format.mpeg': 'MPEG (DVD)',
    'format.3gp': '3GP (Mobile)',
    'format.mp3': 'MP3 (Audio)',
    'format.wav': 'WAV (Audio)',

    'preset.custom': 'Custom',
    'preset.iphone': 'iPhone / iPod (720p)',
    'preset.ipod': 'iPod Classic',
    'preset.psp': 'PSP Movie',
    'preset.3gp': '3GP Mobile',
    'preset.mpegDvd': 'MPEG DVD',

    'url.title': 'Add SWF from URL',
    'url.label': 'SWF URL:',
    'url.placeholder': 'https://example.com/animation.swf',
    'url.cancel': 'Cancel',
    'url.add': 'Add',
    'url.downloading': 'Downloading…',
    'url.failed': 'Failed to add from URL',

    'resolution.original': 'Original',
    'resolution.7680x4320': '7680 x 4320 (8K UHD)',
    'resolution.3840x2160': '3840 x 2160 (4K UHD)',
    'resolution.2560x1440': '2560 x 1440 (QHD)',
    'resolution.1920x1080': '1920 x 1080 (Full HD)',
    'resolution.1280x720': '1280 x 720 (HD)',
    'resolution.854x480': '854 x 480 (SD)',
    'resolution.640x360': '640 x 360',
    'resolution.custom': 'Custom...',
    'resolution.width': 'Width',
    'resolution.height': 'Height',

    'fps.original': 'Original',

    'frame.start': 'Start',
    'frame.end': 'End',
    'frame.rangeHintEmpty': 'Select a file to see max frames',
    'frame.rangeHint': '1 – {max} for selected file (applies to all checked; clear both = all frames)',

    'watermark.none': 'None',
    'watermark.bottom_right': 'Bottom Right',
    'watermark.bottom_left': 'Bottom Left',
    'watermark.top_right': 'Top Right',
    'watermark.top_left': 'Top Left',
    'watermark.center': 'Center',

    'output.default': 'Default',

    'status.Pending': 'Pending',
    'status.Running': 'Running',
    'status.Paused': 'Paused',
    'status.Completed': 'Completed',
    'status.Failed': 'Failed',
    'status.Cancelled': 'Cancelled',

    'compat.recommended': 'Recommended',
    'compat.tryAnyway': 'Try anyway',
    'compat.notRecommended': 'Not recommended',
    'compat.adviceRecommended': 'This file should convert well.',
    'compat.adviceMaybe': 'This file may not convert perfectly; try it and check the result.',
    'compat.adviceNotRecommended': 'This file is unlikely to convert correctly.',

    'contentType.staticBanner': 'Static Banner/Ad',
    'contentType.timelineAnimation': 'Timeline Animation',
    'contentType.courseware': 'Courseware/MG Animation',
    'contentType.game': 'ActionScript Game/App',
    'contentType.videoBased': 'Video-based SWF',
    'contentType.unknown': 'Unknown',

    'progress.paused': 'Paused {progress}%',
    'progress.cancelled': 'Cancelled',
    'progress.done': 'Done',
    'progress.error': 'Error',

    'about.title': 'About Mirel SWF to Video Converter',
    'about.heading': 'Mirel SWF to Video Converter',
    'about.versionPrefix': 'Version',

    'prefs.title': 'Settings',
    'prefs.outputDir': 'Output Directory:',
    'prefs.defaultFormat': 'Default Format:',
    'prefs.defaultQuality': 'Default Quality:',
    'prefs.maxConcurrent': 'Max Concurrent Jobs:',
    'prefs.ffmpegPath': 'FFmpeg Path:',
    'prefs.ffmpegAuto': 'Auto-detect',
    'prefs.cancel': 'Cancel',
    'prefs.save': 'Save',
    'prefs.format.mp4': 'MP4 (H.264)',
    'prefs.format.avi': 'AVI',
    'prefs.format.mov': 'MOV',
    'prefs.format.mkv': 'MKV',

    'help.title': 'User Guide',
    'help.quickStart.title': 'Quick Start',
    'help.quickStart.body': '1. Click Add or drag SWF files into the file list.\n2. Select files and adjust output settings below.\n3. Click Start Convert or use Convert All from the menu.',
    'help.formats.title': 'Supported Formats',
    'help.formats.body': 'MP4, AVI, MOV, FLV, WMV, MKV, GIF, PNG sequence, and BMP sequence. Choose resolution, quality, FPS, and frame range as needed.',
    'help.watermark.title': 'Watermark',
    'help.watermark.body': 'Add a PNG, JPG or GIF image as a watermark, and adjust its position, opacity and size.',
    'help.compat.title': 'Compatibility',
    'help.compat.body': 'The Compat column shows how well each SWF is expected to convert. Recommended files usually produce the best results.',
    'help.close': 'Close',

    'appUpdate.title': 'Software Update',
    'appUpdate.current': 'Installed',
    'appUpdate.latest': 'Latest',
    'appUpdate.available': 'A new version is available.',
    'appUpdate.upToDate': 'You are using the latest version.',
    'appUpdate.check': 'Check for updates',
    'appUpdate.checking': 'Checking...',
    'appUpdate.install': 'Update now',
    'appUpdate.installing': 'Downloading and installing...',
    'appUpdate.checkError': 'Update check failed',
    'appUpdate.installError': 'Update installation failed',
    'appUpdate.confirmTitle': 'Install Update',
    'appUpdate.confirm': 'Download and install Mirel SWF to Video Converter {version} now? The app will close during installation.',

    'dialog.swfFiles': 'SWF Files',
    'dialog.images': 'Images',
    'dialog.ffmpeg': 'FFmpeg',
  },
  zh: {
    'app.title': 'Mirel SWF to Video Converter',

    'menu.file': '文件',
    'menu.convert': '转换',
    'menu.tools': '工具',
    'menu.settings': '设置',
    'menu.help': '帮助',
    'menu.file.addFiles': '添加 SWF 文件...',
    'menu.file.addFolder': '添加文件夹...',
    'menu.file.addUrl': '从 URL 添加...',
    'menu.file.removeSelected': '移除所选',
    'menu.file.clearAll': '全部清除',
    'menu.file.exit': '退出',
    'menu.convert.convertAll': '全部转换',
    'menu.convert.pause': '暂停',
    'menu.convert.resume': '继续',
    'menu.convert.cancel': '取消',
    'menu.tools.openOutputFolder': '打开输出文件夹',
    'menu.settings.preferences': '首选项...',
    'menu.settings.theme': '主题',
    'menu.settings.themeDark': '深色',
    'menu.settings.themeLight': '浅色',
    'menu.help.userGuide': '使用指南',
    'menu.help.visitWebsite': '访问官网',
    'menu.help.about': '关于',
    'menu.help.language': '语言',
    'menu.help.langEn': 'English',
    'menu.help.langZh': '中文',

    'toolbar.add': '添加文件',
    'toolbar.remove': '移除',
    'toolbar.clear': '全部清除',
    'toolbar.convertAll': '全部转换',
    'toolbar.theme': '主题',
    'toolbar.settings': '设置',
    'toolbar.addTitle': '添加 SWF 文件',
    'toolbar.removeTitle': '移除所选',
    'toolbar.clearTitle': '全部清除',
    'toolbar.convertAllTitle': '全部转换',
    'toolbar.themeTitle': '切换浅色/深色主题',
    'toolbar.settingsTitle': '设置',

    'panel.fileList': '文件列表',
    'panel.preview': '预览',
    'panel.outputSettings': '输出设置',

    'table.fileName': '文件名',
    'table.size': '大小',
    'table.dimensions': '尺寸',
    'table.frames': '帧数',
    'table.fps': '帧率',
    'table.compat': '兼容性',
    'table.status': '状态',
    'table.progress': '进度',

    'fileCount.zero': '0 个文件',
    'fileCount.one': '{count} 个文件',
    'fileCount.many': '{count} 个文件',

    'empty.dragDrop': '将 SWF 文件拖放到此处',
    'empty.formats': 'SWF · Flash 动画',
    'empty.formatsHint': '或点击“添加文件”开始',

    'overall.ready': '就绪',
    'overall.converting': '正在转换... 已完成 {completed}/{total}',
    'overall.completedFailed': '完成 {completed} 个，失败 {failed} 个',
    'overall.allSuccess': '全部 {total} 个文件转换成功',
    'overall.partialCompleted': '已完成 {completed}/{total}',

    'preview.selectFile': '选择文件以预览',
    'preview.loading': '正在加载预览...',
    'preview.first': '第一帧',
    'preview.prev': '上一帧',
    'preview.play': '播放',
    'preview.pause': '暂停',
    'preview.position': '预览位置',
    'preview.mute': '关闭预览声音',
    'preview.unmute': '开启预览声音',
    'preview.next': '下一帧',
    'preview.last': '最后一帧',
    'preview.cropHint': '在预览上拖拽设置裁剪区域',

    'settings.format': '格式：',
    'settings.resolution': '分辨率：',
    'settings.quality': '质量：',
    'settings.fps': '帧率：',
    'settings.frameRange': '帧范围：',
    'settings.frameTo': '至',
    'settings.preset': '预设：',
    'settings.exportAudio': '导出音频：',
    'settings.exportAudioSidecar': '同时保存 MP3 音轨',
    'settings.background': '背景：',
    'settings.backgroundEnable': '填充颜色',
    'settings.crop': '裁剪：',
    'settings.cropEnable': '启用',
    'settings.textWatermark': '文字水印：',
    'settings.textWatermarkPlaceholder': '可选文字...',
    'settings.textSize': '字号：',
    'settings.textColor': '颜色：',
    'settings.textOutlineColor': '描边：',
    'settings.watermark': '图片水印：',
    'settings.watermarkSelect': '选择图片...',
    'settings.watermarkClear': '清除',
    'settings.position': '位置：',
    'settings.opacity': '不透明度：',
    'settings.size': '大小：',
    'settings.tab.basic': '基本',
    'settings.tab.advanced': '高级',
    'settings.basicTitle': '基本设置',
    'settings.qualityTitle': '质量设置',
    'settings.advancedTitle': '高级设置',
    'settings.outputFolder': '输出文件夹：',
    'settings.browse': '浏览...',
    'settings.startConvert': '立即转换',

    'crop.x': 'X',
    'crop.y': 'Y',
    'crop.w': '宽',
    'crop.h': '高',

    'format.mp4': 'MP4 (H.264)',
    'format.avi': 'AVI (MPEG-4)',
    'format.avi_alpha': 'AVI 透明通道 (RGBA)',
    'format.mov': 'MOV (ProRes)',
    'format.flv': 'FLV',
    'format.wmv': 'WMV',
    'format.mkv': 'MKV (VP9)',
    'format.gif': 'GIF 动画',
    'format.png_seq': 'PNG 序列',
    'format.bmp_seq': 'BMP 序列',
    'format.jpg_seq': 'JPG 序列',
    'format.tiff_seq': 'TIFF 序列',
    'format.mpeg': 'MPEG (DVD)',
    'format.3gp': '3GP (手机)',
    'format.mp3': 'MP3 (音频)',
    'format.wav': 'WAV (音频)',

    'preset.custom': '自定义',
    'preset.iphone': 'iPhone / iPod (720p)',
    'preset.ipod': 'iPod Classic',
    'preset.psp': 'PSP 影片',
    'preset.3gp': '3GP 手机',
    'preset.mpegDvd': 'MPEG DVD',

    'url.title': '从 URL 添加 SWF',
    'url.label': 'SWF 地址：',
    'url.placeholder': 'https://example.com/animation.swf',
    'url.cancel': '取消',
    'url.add': '添加',
    'url.downloading': '正在下载…',
    'url.failed': '从 URL 添加失败',

    'resolution.original': '原始',
    'resolution.7680x4320': '7680 x 4320 (8K 超高清)',
    'resolution.3840x2160': '3840 x 2160 (4K 超高清)',
    'resolution.2560x1440': '2560 x 1440 (2K)',
    'resolution.1920x1080': '1920 x 1080 (全高清)',
    'resolution.1280x720': '1280 x 720 (高清)',
    'resolution.854x480': '854 x 480 (标清)',
    'resolution.640x360': '640 x 360',
    'resolution.custom': '自定义...',
    'resolution.width': '宽度',
    'resolution.height': '高度',

    'fps.original': '原始',

    'frame.start': '起始',
    'frame.end': '结束',
    'frame.rangeHintEmpty': '选择文件后显示最大帧数',
    'frame.rangeHint': '当前文件 1 – {max}（对所有勾选生效；清空=全部帧）',

    'watermark.none': '无',
    'watermark.bottom_right': '右下',
    'watermark.bottom_left': '左下',
    'watermark.top_right': '右上',
    'watermark.top_left': '左上',
    'watermark.center': '居中',

    'output.default': '默认',

    'status.Pending': '等待',
    'status.Running': '转换中',
    'status.Paused': '已暂停',
    'status.Completed': '已完成',
    'status.Failed': '失败',
    'status.Cancelled': '已取消',

    'compat.recommended': '推荐',
    'compat.tryAnyway': '可尝试',
    'compat.notRecommended': '不推荐',
    'compat.adviceRecommended': '该文件应能顺利转换。',
    'compat.adviceMaybe': '该文件可能无法完美转换，请尝试后检查结果。',
    'compat.adviceNotRecommended': '该文件很可能无法正确转换。',

    'contentType.staticBanner': '静态横幅/广告',
    'contentType.timelineAnimation': '时间轴动画',
    'contentType.courseware': '课件/MG 动画',
    'contentType.game': 'ActionScript 游戏/应用',
    'contentType.videoBased': '视频类 SWF',
    'contentType.unknown': '未知',

    'progress.paused': '已暂停 {progress}%',
    'progress.cancelled': '已取消',
    'progress.done': '完成',
    'progress.error': '错误',

    'about.title': '关于 Mirel SWF to Video Converter',
    'about.heading': 'Mirel SWF to Video Converter',
    'about.versionPrefix': '版本',

    'prefs.title': '设置',
    'prefs.outputDir': '输出目录：',
    'prefs.defaultFormat': '默认格式：',
    'prefs.defaultQuality': '默认质量：',
    'prefs.maxConcurrent': '最大并行任务：',
    'prefs.ffmpegPath': 'FFmpeg 路径：',
    'prefs.ffmpegAuto': '自动检测',
    'prefs.cancel': '取消',
    'prefs.save': '保存',
    'prefs.format.mp4': 'MP4 (H.264)',
    'prefs.format.avi': 'AVI',
    'prefs.format.mov': 'MOV',
    'prefs.format.mkv': 'MKV',

    'help.title': '使用指南',
    'help.quickStart.title': '快速开始',
    'help.quickStart.body': '1. 点击“添加”或将 SWF 文件拖入文件列表。\n2. 选择文件并在下方调整输出设置。\n3. 点击“立即转换”或在菜单中使用“全部转换”。',
    'help.formats.title': '支持的格式',
    'help.formats.body': '支持 MP4、AVI、MOV、FLV、WMV、MKV、GIF、PNG 序列和 BMP 序列。可按需设置分辨率、质量、帧率和帧范围。',
    'help.watermark.title': '水印',
    'help.watermark.body': '可添加 PNG、JPG 或 GIF 图片作为水印，并调整其位置、不透明度和大小。',
    'help.compat.title': '兼容性',
    'help.compat.body': '「兼容性」列显示 SWF 文件的预期转换效果。标记为「推荐」的文件通常能获得最佳结果。',
    'help.close': '关闭',

    'appUpdate.title': '软件更新',
    'appUpdate.current': '当前版本',
    'appUpdate.latest': '最新版本',
    'appUpdate.available': '有新版本可用。',
    'appUpdate.upToDate': '您使用的已是最新版本。',
    'appUpdate.check': '检查更新',
    'appUpdate.checking': '检查中...',
    'appUpdate.install': '立即更新',
    'appUpdate.installing': '正在下载并安装...',
    'appUpdate.checkError': '检查更新失败',
    'appUpdate.installError': '安装更新失败',
    'appUpdate.confirmTitle': '安装更新',
    'appUpdate.confirm': '确定下载并安装 Mirel SWF to Video Converter {version} 吗？安装过程中应用将自动关闭。',

    'dialog.swfFiles': 'SWF 文件',
    'dialog.images': '图片',
    'dialog.ffmpeg': 'FFmpeg',
  },
};

// Back-end content-type labels and the table keys that name them.
const CONTENT_TYPE_MAP = {
  'Static Banner/Ad': 'contentType.staticBanner',
  'Timeline Animation': 'contentType.timelineAnimation',
  'Courseware/MG Animation': 'contentType.courseware',
  'ActionScript Game/App': 'contentType.game',
  'Video-based SWF': 'contentType.videoBased',
  'Unknown': 'contentType.unknown',
};

const I18N_LOCALES = ['en', 'zh'];
const I18N_STORAGE_KEY = 'locale';

// Local storage that throws (disabled, full, sandboxed) counts as nothing
// stored. The page's modules keep their own keys through the same two helpers.
function i18nStorageGet(key) {
  try {
    return window.localStorage.getItem(key);
  } catch (_) {
    return null;
  }
}

function i18nStorageSet(key, value) {
  try {
    window.localStorage.setItem(key, value);
  } catch (_) {
    // The choice still applies for this page's life.
  }
}

// Fills "{name}" placeholders literally, in one pass over the template: a
// value is never scanned again, so "$&", "$1", "$$" or "{total}" inside a value
// stay as written, and every occurrence of a placeholder is filled.
function fillPlaceholders(template, values) {
  if (!values) return template;
  let out = '';
  let i = 0;
  while (i < template.length) {
    const open = template.indexOf('{', i);
    if (open < 0) break;
    const close = template.indexOf('}', open + 1);
    if (close < 0) break;
    const name = template.slice(open + 1, close);
    if (name.indexOf('{') >= 0) {
      // A stray "{" before the real placeholder: keep it and look again after it.
      out += template.slice(i, open + 1);
      i = open + 1;
      continue;
    }
    out += template.slice(i, open);
    if (Object.prototype.hasOwnProperty.call(values, name)) {
      out += String(values[name]);
    } else {
      out += template.slice(open, close + 1);
    }
    i = close + 1;
  }
  return out + template.slice(i);
}

const i18n = {
  locale: (() => {
    const stored = i18nStorageGet(I18N_STORAGE_KEY);
    return I18N_LOCALES.includes(stored) ? stored : 'en';
  })(),
  seeded: false,

  t(key, values) {
    const table = I18N_STRINGS[this.locale] || I18N_STRINGS.en;
    let text = table[key];
    if (text === undefined) text = I18N_STRINGS.en[key];
    if (text === undefined) text = key;
    return fillPlaceholders(text, values);
  },

  setLocale(locale) {
    if (!I18N_LOCALES.includes(locale)) return;
    this.locale = locale;
    i18nStorageSet(I18N_STORAGE_KEY, locale);
    this.apply();
  },

  contentType(label) {
    if (typeof label === 'string' && Object.prototype.hasOwnProperty.call(CONTENT_TYPE_MAP, label)) {
      return this.t(CONTENT_TYPE_MAP[label]);
    }
    if (label !== null && label !== undefined && String(label) !== '') return String(label);
    return this.t('contentType.unknown');
  },

  status(name) {
    const key = 'status.' + name;
    const table = I18N_STRINGS[this.locale] || I18N_STRINGS.en;
    if (table[key] === undefined && I18N_STRINGS.en[key] === undefined) return String(name);
    return this.t(key);
  },

  fileCount(count) {
    if (count === 0) return this.t('fileCount.zero');
    return this.t(count === 1 ? 'fileCount.one' : 'fileCount.many', { count });
  },

  apply(root) {
    const scope = root || document;
    scope.querySelectorAll('[data-i18n]').forEach((el) => {
      const text = this.t(el.getAttribute('data-i18n'));
      if (el.hasAttribute('data-i18n-multiline')) {
        el.textContent = '';
        text.split('\n').forEach((line, index) => {
          if (index > 0) el.appendChild(document.createElement('br'));
          el.appendChild(document.createTextNode(line));
        });
      } else {
        el.textContent = text;
      }
    });
    scope.querySelectorAll('[data-i18n-title]').forEach((el) => {
      el.title = this.t(el.getAttribute('data-i18n-title'));
    });
    scope.querySelectorAll('[data-i18n-placeholder]').forEach((el) => {
      el.placeholder = this.t(el.getAttribute('data-i18n-placeholder'));
    });
    document.documentElement.lang = this.locale === 'zh' ? 'zh-CN' : 'en';
    document.title = this.t('app.title');
    document.querySelectorAll('.lang-option').forEach((el) => {
      el.classList.toggle('checked', el.getAttribute('data-lang') === this.locale);
    });
  },
};

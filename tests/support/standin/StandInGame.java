import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Map;
import java.util.TreeMap;

// A stand-in for the game: records how it was started, then behaves as the
// control file in its working directory says, else as the environment
// variable ZM_STANDIN_CONTROL says (the demo, whose game folder the sync owns).
//
// "standin-control.txt" (first word, then an optional number):
//   exit0          exit with status 0 (also when neither the file nor the variable is there)
//   exit1          exit with status 1 without a word
//   crash          write a crash report into crash-reports/ and die of an exception
//   flood N        write N numbered lines to standard output, then exit 0
//   chatter        write "first", pause a little, write "second", then wait for the stop file
//   wait           run until "standin-stop" appears, then exit 0
//   orphan         start a child that keeps the output pipes open, then exit 0
//   play N         write a line each second for N seconds, then exit 0 (stops early
//                  when "standin-stop" appears)
//
// The record "standin-record.json" holds the arguments, the working directory,
// the environment and the launch-token property.
public final class StandInGame {
    public static void main(String[] args) throws Exception {
        Path cwd = Paths.get("").toAbsolutePath();
        record(cwd.resolve("standin-record.json"), args, cwd);

        String[] control = readControl(cwd.resolve("standin-control.txt"));
        String mode = control[0];
        int number = control.length > 1 ? Integer.parseInt(control[1]) : 0;
        switch (mode) {
            case "exit1":
                System.exit(1);
                break;
            case "crash":
                crash(cwd);
                break;
            case "flood":
                flood(number);
                break;
            case "chatter":
                System.out.println("first");
                System.out.flush();
                Thread.sleep(20);
                System.out.println("second");
                System.out.flush();
                waitForStop(cwd);
                break;
            case "wait":
                waitForStop(cwd);
                break;
            case "orphan":
                orphan(cwd);
                break;
            case "play":
                play(cwd, number);
                break;
            default:
                break;
        }
        System.exit(0);
    }

    private static String[] readControl(Path file) throws IOException {
        String text;
        if (Files.exists(file)) {
            text = new String(Files.readAllBytes(file), StandardCharsets.UTF_8);
        } else {
            String variable = System.getenv("ZM_STANDIN_CONTROL");
            text = variable == null ? "" : variable;
        }
        text = text.trim();
        return text.isEmpty() ? new String[] {"exit0"} : text.split("\\s+");
    }

    private static void crash(Path cwd) throws IOException {
        Path reports = cwd.resolve("crash-reports");
        Files.createDirectories(reports);
        String report = "---- Minecraft Crash Report ----\n"
            + "// Stand-in crash\n\n"
            + "Description: Stand-in failure\n\n"
            + "java.lang.IllegalStateException: stand-in crash\n"
            + "\n-- System Details --\nDetails: none\n";
        Files.write(reports.resolve("crash-2026-01-01_00.00.00-client.txt"),
            report.getBytes(StandardCharsets.UTF_8));
        System.err.println("[main/INFO]: stand-in is about to crash");
        System.err.flush();
        // The trace goes out in one write, as one read of the launcher sees it.
        Thread.setDefaultUncaughtExceptionHandler((thread, error) -> {
            java.io.StringWriter trace = new java.io.StringWriter();
            error.printStackTrace(new java.io.PrintWriter(trace));
            byte[] text = ("Exception in thread \"" + thread.getName() + "\" " + trace)
                .getBytes(StandardCharsets.UTF_8);
            try {
                new java.io.FileOutputStream(java.io.FileDescriptor.err).write(text);
            } catch (IOException ignored) {
                // nothing left to tell
            }
        });
        throw new IllegalStateException("stand-in crash");
    }

    private static void flood(int lines) {
        PrintStream out = System.out;
        for (int i = 0; i < lines; i++) out.println("flood line " + i);
        out.flush();
    }

    private static void play(Path cwd, int seconds) throws InterruptedException {
        Path stop = cwd.resolve("standin-stop");
        for (int second = 1; second <= seconds && !Files.exists(stop); second++) {
            System.out.println("[main/INFO]: stand-in playing, second " + second + " of " + seconds);
            System.out.flush();
            for (int tick = 0; tick < 50 && !Files.exists(stop); tick++) Thread.sleep(20);
        }
    }

    private static void waitForStop(Path cwd) throws InterruptedException {
        Path stop = cwd.resolve("standin-stop");
        while (!Files.exists(stop)) Thread.sleep(20);
    }

    // The child inherits the standard streams, so the launcher's pipes stay open
    // after this process has gone; it ends when "standin-stop" appears.
    private static void orphan(Path cwd) throws IOException {
        ProcessBuilder child = new ProcessBuilder("/bin/sh", "-c",
            "while [ ! -e standin-stop ]; do sleep 0.05; done");
        child.directory(cwd.toFile());
        child.redirectOutput(ProcessBuilder.Redirect.INHERIT);
        child.redirectError(ProcessBuilder.Redirect.INHERIT);
        Process process = child.start();
        Files.write(cwd.resolve("standin-child.pid"),
            Long.toString(process.pid()).getBytes(StandardCharsets.UTF_8));
        System.out.println("orphan started");
        System.out.flush();
    }

    private static void record(Path file, String[] args, Path cwd) throws IOException {
        StringBuilder json = new StringBuilder("{\n  \"args\": [");
        for (int i = 0; i < args.length; i++) {
            if (i > 0) json.append(", ");
            quote(json, args[i]);
        }
        json.append("],\n  \"cwd\": ");
        quote(json, cwd.toString());
        json.append(",\n  \"pid\": ").append(ProcessHandle.current().pid());
        json.append(",\n  \"launchToken\": ");
        String token = System.getProperty("zelmora.launchToken");
        if (token == null) json.append("null"); else quote(json, token);
        json.append(",\n  \"tmpdir\": ");
        quote(json, System.getProperty("java.io.tmpdir"));
        json.append(",\n  \"env\": {");
        boolean first = true;
        for (Map.Entry<String, String> e : new TreeMap<>(System.getenv()).entrySet()) {
            json.append(first ? "\n    " : ",\n    ");
            first = false;
            quote(json, e.getKey());
            json.append(": ");
            quote(json, e.getValue());
        }
        json.append("\n  }\n}\n");
        // Written beside, then moved, so that a reader never sees half a record.
        Path partial = file.resolveSibling(file.getFileName() + ".part");
        Files.write(partial, json.toString().getBytes(StandardCharsets.UTF_8));
        Files.move(partial, file, java.nio.file.StandardCopyOption.ATOMIC_MOVE);
    }

    private static void quote(StringBuilder out, String text) {
        out.append('"');
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c == '"' || c == '\\') {
                out.append('\\').append(c);
            } else if (c < 0x20) {
                out.append(String.format("\\u%04x", (int) c));
            } else {
                out.append(c);
            }
        }
        out.append('"');
    }
}

"""Print mode, against a private CUPS server whose printer keeps each job as a file."""
import os

import pytest

from driver import MESSAGE_BOX, SCREEN, check, run, wait_until


def print_mode_capture(desktop, picture):
    desktop.open_menu()
    desktop.choose("p")
    picture.focus()
    desktop.press("Print")


def to_pdf(desktop, job, name):
    """The job's PostScript as a PDF in the artifacts, as a PDF printer would make it."""
    os.makedirs(desktop.artifacts, exist_ok=True)
    pdf = os.path.join(desktop.artifacts, name)
    r = run(["gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, job])
    check(r.returncode == 0, "gs: %s" % r.stderr)
    return pdf


def pages(pdf):
    info = run(["pdfinfo", pdf]).stdout
    fields = dict(l.split(":", 1) for l in info.splitlines() if ":" in l)
    return int(fields.get("Pages", "0").strip()), fields


@pytest.mark.parametrize("no_printer", ["no server", "a server without printers"], indirect=True)
@pytest.mark.parametrize("stored", [{"Mode": "0", "Num": "5"}], ids=["desktop-mode"])
def test_printing_without_a_printer_is_reported_and_writes_no_file(desktop, no_printer, program, picture):
    print_mode_capture(desktop, picture)
    title, text = desktop.error_box()
    check(title == "Vistrel", "title %r" % title)
    check("プリンタ" in text, "text %r" % text)
    check(desktop.exit_program(program) == 0, "exit code")
    check(desktop.captures() == [], "files were written: %s" % desktop.captures())
    check(desktop.reg_texts()["Num"] == "5", "Num %s" % desktop.reg_texts()["Num"])


@pytest.mark.parametrize("stored", [{"Mode": "0"}], ids=["desktop-mode"])
def test_printing_makes_one_page_at_the_computed_size(desktop, printer, program, picture):
    print_mode_capture(desktop, picture)
    check(wait_until(printer.job_files, 60), "no print job: %s" % printer.error_log())
    job = printer.job_files()[0]
    with open(job.replace(".ps", ".title")) as f:
        check(f.read() == "", "the job has a name")
    pdf = to_pdf(desktop, job, "printed-page.pdf")
    count, fields = pages(pdf)
    check(count == 1, "pages: %s" % fields)
    check(fields.get("Title", "x").strip() == "", "document name %r" % fields.get("Title"))
    images = run(["pdfimages", "-list", pdf]).stdout.splitlines()[2:]
    check(len(images) == 1, "images: %s" % images)
    cells = images[0].split()
    width, height, x_ppi, y_ppi = int(cells[3]), int(cells[4]), int(cells[12]), int(cells[13])
    check((width, height) == SCREEN, "image %dx%d" % (width, height))
    # A 300-dpi printer with HORZRES 2479: m 12, U 2467, factor 2, printed 2048 x 1536 device pixels.
    check((x_ppi, y_ppi) == (150, 150), "printed at %d x %d ppi" % (x_ppi, y_ppi))
    page = os.path.join(desktop.artifacts, "printed-page")
    run(["pdftoppm", "-r", "300", "-png", "-singlefile", pdf, page])
    # The screen is black, the paper white: the dark box is the printed image.
    box = run(["convert", page + ".png", "-negate", "-threshold", "50%", "-format", "%@", "info:"]).stdout.strip()
    size, left, top = box.split("+")[0], int(box.split("+")[1]), int(box.split("+")[2])
    w, h = (int(v) for v in size.split("x"))
    check(abs(w - 2048) <= 3 and abs(h - 1536) <= 3, "printed box %s" % box)
    check(left < 150 and top < 150, "not at the top-left corner: %s" % box)

    desktop.open_menu()
    desktop.choose("p")
    picture.focus()
    desktop.press("Print")
    check(desktop.wait_file("C:\\0.bmp"), "save mode did not save C:\\0.bmp")
    check(desktop.exit_program(program) == 0, "exit code")
    check(len(printer.job_files()) == 1, "jobs: %s" % printer.job_files())


@pytest.mark.parametrize("stored", [{"Mode": "0"}], ids=["desktop-mode"])
def test_a_second_press_while_a_page_spools_loses_neither_page_nor_printer(desktop, printer, program, picture):
    desktop.open_menu()
    desktop.choose("p")
    picture.focus()
    desktop.press("Print", "Print")
    # The second press either prints a page of its own or is refused with a box.
    outcome = wait_until(lambda: desktop.window_of(MESSAGE_BOX) or len(printer.job_files()) >= 2, 60)
    check(outcome, "neither a second page nor a box: jobs %s" % printer.job_files())
    refused = outcome is not True
    if refused:
        title, text = desktop.error_box()
        check("印刷中です" in text, "box %r %r" % (title, text))
    expected = 1 if refused else 2
    check(wait_until(lambda: len(printer.job_files()) >= expected and printer.idle(), 60),
          "the first page did not print: jobs %s %s" % (printer.job_files(), printer.error_log()))
    check(len(printer.job_files()) == expected, "jobs %s" % printer.job_files())

    picture.focus()
    desktop.press("Print")
    check(wait_until(lambda: len(printer.job_files()) == expected + 1, 60),
          "a later press printed no page: jobs %s %s" % (printer.job_files(), printer.error_log()))
    check(not desktop.window_of(MESSAGE_BOX), "a box after the later press")
    check(desktop.exit_program(program) == 0, "exit code")
    check(wait_until(printer.idle, 30), "jobs still pending")
    check(len(printer.job_files()) == expected + 1, "jobs %s" % printer.job_files())
    for n, job in enumerate(printer.job_files()):
        count, fields = pages(to_pdf(desktop, job, "quick-presses-%d.pdf" % n))
        check(count == 1, "job %s: %s" % (job, fields))

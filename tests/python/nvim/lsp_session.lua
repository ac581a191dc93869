-- A headless Neovim session with the profile language server: waits for the diagnostics of
-- the opened profile, jumps from the first use of a name to its definition, formats, and
-- writes what it saw as JSON to $PROFILEPARSER_NVIM_OUT. Runs on Neovim 0.7 and later.
local server = vim.fn.json_decode(os.getenv("PROFILEPARSER_LSP_CMD"))
local out_path = os.getenv("PROFILEPARSER_NVIM_OUT")
local jump_from = os.getenv("PROFILEPARSER_JUMP_FROM")
local seen = { steps = {} }

local function finish(why)
  seen.error = why
  local out = io.open(out_path, "w")
  out:write(vim.fn.json_encode(seen))
  out:close()
  vim.cmd("qall!")
end

vim.api.nvim_create_autocmd({ "BufRead", "BufNewFile" }, {
  pattern = "*.profile",
  callback = function(args)
    vim.api.nvim_buf_set_option(args.buf, "filetype", "profile")
  end,
})

vim.api.nvim_create_autocmd("FileType", {
  pattern = "profile",
  callback = function(args)
    local client = vim.lsp.start_client({ name = "profileparser", cmd = server, root_dir = vim.fn.getcwd() })
    vim.lsp.buf_attach_client(args.buf, client)
  end,
})

local function run()
  local buf = vim.api.nvim_get_current_buf()
  if not vim.wait(30000, function() return #vim.diagnostic.get(buf) > 0 end, 50) then
    return finish("no diagnostics arrived")
  end
  seen.diagnostics = {}
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    table.insert(seen.diagnostics, {
      lnum = d.lnum, col = d.col, end_lnum = d.end_lnum, end_col = d.end_col,
      message = d.message, source = d.source, severity = d.severity,
    })
  end
  table.insert(seen.steps, "diagnostics")

  vim.api.nvim_win_set_cursor(0, { 1, 0 })
  if vim.fn.search(jump_from) == 0 then
    return finish("the name to jump from is not in the buffer")
  end
  local before = vim.api.nvim_win_get_cursor(0)
  vim.lsp.buf.definition()
  local moved = vim.wait(10000, function()
    local now = vim.api.nvim_win_get_cursor(0)
    return now[1] ~= before[1] or now[2] ~= before[2]
  end, 50)
  if not moved then
    return finish("the jump to the definition did not move the cursor")
  end
  seen.definition = vim.api.nvim_win_get_cursor(0)
  table.insert(seen.steps, "definition")

  if vim.lsp.buf.format then
    vim.lsp.buf.format({ timeout_ms = 10000 })
  else
    vim.lsp.buf.formatting_sync(nil, 10000)
  end
  seen.formatted = vim.api.nvim_buf_get_lines(buf, 0, -1, false)
  table.insert(seen.steps, "formatting")
  finish(vim.NIL)
end

vim.api.nvim_create_autocmd("VimEnter", {
  callback = function()
    vim.schedule(function()
      local ok, err = pcall(run)
      if not ok then finish(tostring(err)) end
    end)
  end,
})
